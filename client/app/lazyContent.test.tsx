import { act, fireEvent, screen } from "@testing-library/react";
import type { ComponentType } from "react";
import { Route, Routes } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeBackend } from "../test/fakeBackend";
import { renderInFrame } from "../test/frame";
import { lazyNamed, PAGE_SPINNER_DELAY_MS } from "./lazyContent";
import { WorkingFrame } from "./WorkingFrame";

/** A page module that arrives when the test says so, or fails. */
function deferredPage(name: string) {
  let arrive: () => void = () => undefined;
  let fail: (failure: Error) => void = () => undefined;
  const load = vi.fn(
    () =>
      new Promise<{ Page: ComponentType }>((resolve, reject) => {
        arrive = () => resolve({ Page: () => <h1>{name}</h1> });
        fail = reject;
      }),
  );
  return { Page: lazyNamed(load, "Page"), load, arrive: () => arrive(), fail: (failure: Error) => fail(failure) };
}

const flush = () => act(async () => vi.advanceTimersByTimeAsync(0));
const content = () => screen.getByRole("main");
const frameIsUp = () => {
  expect(screen.getByRole("region", { name: "Stock ticker" })).toBeInTheDocument();
  expect(screen.getByRole("complementary", { name: "Sidebar" })).toBeInTheDocument();
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  installFakeBackend();
});

function renderFrameWith(pages: Record<string, ComponentType>, path: string) {
  return renderInFrame(
    <Routes>
      <Route path="/" element={<WorkingFrame />}>
        {Object.entries(pages).map(([at, Page]) => (
          <Route key={at} path={at} element={<Page />} />
        ))}
      </Route>
    </Routes>,
    { path },
  );
}

describe("pages loaded on first visit", () => {
  it("keep the frame up while the code loads: the content area is empty at first, then shows a spinner, then the page", async () => {
    const slow = deferredPage("Slow page");
    renderFrameWith({ slow: slow.Page }, "/slow");
    await flush();
    frameIsUp();
    expect(content().querySelector("[data-page-loading]")).toHaveAttribute("aria-busy", "true");
    expect(content().querySelector("[data-spinner]")).toBeNull();

    await act(async () => vi.advanceTimersByTimeAsync(PAGE_SPINNER_DELAY_MS));
    expect(content().querySelector("[data-spinner]")).not.toBeNull();

    await act(async () => slow.arrive());
    await flush();
    expect(screen.getByRole("heading", { name: "Slow page" })).toBeInTheDocument();
    expect(content().querySelector("[data-page-loading]")).toBeNull();
    expect(slow.load).toHaveBeenCalledTimes(1);
  });

  it("show a notice in the content area when a page's code cannot load, and recover on another page", async () => {
    const broken = deferredPage("Broken page");
    const fine = deferredPage("Fine page");
    renderFrameWith({ broken: broken.Page, fine: fine.Page }, "/broken");
    await flush();
    await act(async () => broken.fail(new TypeError("Failed to fetch dynamically imported module")));
    await flush();
    frameIsUp();
    expect(screen.getByRole("alert")).toHaveTextContent("This page could not be shown.");
    expect(console.error).toHaveBeenCalledWith("[Frame] Failed to show a part of the window:", expect.any(TypeError));

    fireEvent.click(screen.getByRole("link", { name: "Dashboard" }));
    // The sidebar's Dashboard entry leads outside this test's routes: the notice goes with the path.
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("fetch a page's code again when the user comes back after a failed fetch", async () => {
    const flaky = deferredPage("Flaky page");
    renderFrameWith({ stocks: flaky.Page, "*": () => null }, "/stocks");
    await flush();
    await act(async () => flaky.fail(new TypeError("Failed to fetch dynamically imported module")));
    await flush();
    expect(screen.getByRole("alert")).toHaveTextContent("This page could not be shown.");

    expect(flaky.load).toHaveBeenCalledTimes(1);

    fireEvent.click(screen.getByRole("link", { name: "Dashboard" }));
    await flush();
    expect(screen.queryByRole("alert")).toBeNull();
    fireEvent.click(screen.getByRole("link", { name: "Stocks" }));
    await flush();
    expect(flaky.load).toHaveBeenCalledTimes(2);
    await act(async () => flaky.arrive());
    await flush();
    expect(screen.getByRole("heading", { name: "Flaky page" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
