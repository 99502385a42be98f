import { render } from "@testing-library/react";
import { toast } from "sonner";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { AUTH_SUCCESS_EVENT, DesktopAuthService } from "../services/desktopAuthService";
import { installFakeHost } from "../test/host";
import { AUTH_SUCCESS_DELAY_MS, processDeepLink, SIGN_IN_CHANNEL, useDeepLinkHandler } from "./useDeepLinkHandler";

let service: DesktopAuthService;
let exchange: ReturnType<typeof vi.fn<(token: string) => Promise<boolean>>>;
let warn: ReturnType<typeof vi.spyOn>;
const toasts = () => ({
  loading: vi.mocked(toast.loading).mock.calls,
  success: vi.mocked(toast.success).mock.calls,
  error: vi.mocked(toast.error).mock.calls,
  dismiss: vi.mocked(toast.dismiss).mock.calls,
});

beforeEach(() => {
  service = new DesktopAuthService();
  exchange = vi.fn(async () => true);
  service.exchangeToken = exchange;
  vi.spyOn(toast, "loading");
  vi.spyOn(toast, "success");
  vi.spyOn(toast, "error");
  vi.spyOn(toast, "dismiss");
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

describe("processing a link", () => {
  it.each([
    ["another host", "orvantide://settings?token=abc"],
    ["another scheme", "https://auth/?token=abc"],
    ["host in capitals", "orvantide://AUTH?token=abc"],
    ["no token", "orvantide://auth"],
    ["empty token", "orvantide://auth?token="],
    ["token under another name", "orvantide://auth?code=abc"],
  ])("%s: nothing happens", async (_name, link) => {
    await processDeepLink(link, service);
    expect(exchange).not.toHaveBeenCalled();
    expect(toasts()).toEqual({ loading: [], success: [], error: [], dismiss: [] });
    expect(warn).not.toHaveBeenCalled();
  });

  it("a text that is not a URL only warns on the console", async () => {
    await processDeepLink("not a link at all", service);
    expect(exchange).not.toHaveBeenCalled();
    expect(toasts().loading).toEqual([]);
    expect(warn).toHaveBeenCalledWith("[DeepLink] Failed to parse URL:", expect.any(Error));
  });

  it("a parse error that quotes the link reaches the console without the token", async () => {
    const link = "orvantide://auth?token=secret-one-time-token";
    // The web view's own message quotes the input in full.
    vi.stubGlobal(
      "URL",
      class {
        constructor(input: string) {
          throw new TypeError(`"${input}" cannot be parsed as a URL.`);
        }
      },
    );
    try {
      await processDeepLink(link, service);
    } finally {
      vi.unstubAllGlobals();
    }
    const logged = warn.mock.calls.at(-1)?.[1] as Error;
    expect(logged).toBeInstanceOf(Error);
    expect(logged.name).toBe("TypeError");
    expect(logged.message).toBe('"orvantide://auth…" cannot be parsed as a URL.');
    expect(exchange).not.toHaveBeenCalled();
  });

  it.each([
    ["plus, slash and percent", "orvantide://auth?token=ab%2Bc%2Fd%25e+f", "abcdef"],
    ["raw plus read as a space", "orvantide://auth?token=a+b", "ab"],
    ["dashes and underscores stay", "orvantide://auth?token=A-z_09", "A-z_09"],
    ["non-ASCII letters go", "orvantide://auth?token=%C3%A9t%C3%A9-1", "t-1"],
    ["path and other parameters ignored", "orvantide://auth/callback?state=1&token=xyz", "xyz"],
  ])("%s: the token is cleaned before the exchange", async (_name, link, cleaned) => {
    await processDeepLink(link, service);
    expect(exchange).toHaveBeenCalledWith(cleaned);
  });

  it("success: loading toast, then success toast, and auth-success 500 ms later", async () => {
    vi.useFakeTimers();
    const heard = vi.fn();
    window.addEventListener(AUTH_SUCCESS_EVENT, heard);
    await processDeepLink("orvantide://auth?token=good", service);
    expect(toasts()).toEqual({
      loading: [["Completing authentication..."]],
      dismiss: [[]],
      success: [["Authentication successful!"]],
      error: [],
    });
    vi.advanceTimersByTime(AUTH_SUCCESS_DELAY_MS - 1);
    expect(heard).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(heard).toHaveBeenCalledTimes(1);
    window.removeEventListener(AUTH_SUCCESS_EVENT, heard);
  });

  it("failure: the error toast with its description and no auth-success", async () => {
    vi.useFakeTimers();
    exchange.mockResolvedValue(false);
    const heard = vi.fn();
    window.addEventListener(AUTH_SUCCESS_EVENT, heard);
    await processDeepLink("orvantide://auth?token=bad", service);
    expect(toasts()).toEqual({
      loading: [["Completing authentication..."]],
      dismiss: [[]],
      success: [],
      error: [["Authentication failed", { description: "The authentication token was invalid or expired." }]],
    });
    vi.advanceTimersByTime(5000);
    expect(heard).not.toHaveBeenCalled();
    window.removeEventListener(AUTH_SUCCESS_EVENT, heard);
  });
});

describe("useDeepLinkHandler", () => {
  function Harness() {
    useDeepLinkHandler();
    return null;
  }

  function fakeHost(initialLink: string | null) {
    const steps: string[] = [];
    const handlers: ((payload: unknown) => void)[] = [];
    const unlisten = vi.fn(() => steps.push("unlisten"));
    const marker = {
      listen: vi.fn(async (event: string, handler: (payload: unknown) => void) => {
        steps.push(`listen ${event}`);
        handlers.push(handler);
        return unlisten;
      }),
      invoke: vi.fn(async (cmd: string) => {
        steps.push(`invoke ${cmd}`);
        return initialLink;
      }),
    };
    installFakeHost(marker);
    return { steps, handlers, unlisten, marker };
  }

  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it("does nothing outside the desktop host", async () => {
    render(<Harness />);
    await settle();
    expect(warn).not.toHaveBeenCalled();
  });

  it("listens before taking the start link, processes both, and stops listening on unmount", async () => {
    const exchangeSpy = vi.spyOn(DesktopAuthService.prototype, "exchangeToken").mockResolvedValue(true);
    const host = fakeHost("orvantide://auth?token=start");
    const { unmount } = render(<Harness />);
    await settle();
    expect(host.steps).toEqual(["listen deep-link", "invoke consume_initial_deep_link"]);
    expect(exchangeSpy).toHaveBeenCalledWith("start");

    host.handlers[0]("orvantide://auth?token=handed-over");
    await settle();
    expect(exchangeSpy).toHaveBeenLastCalledWith("handed-over");

    unmount();
    expect(host.unlisten).toHaveBeenCalledTimes(1);
  });

  it("acts once on a link that arrives both as the start link and as an event", async () => {
    const exchangeSpy = vi.spyOn(DesktopAuthService.prototype, "exchangeToken").mockResolvedValue(true);
    const link = "orvantide://auth?token=twice";
    const host = fakeHost(link);
    // The host sends the link it kept for this listener before it answers the listen.
    host.marker.listen.mockImplementationOnce(async (event: string, handler: (payload: unknown) => void) => {
      host.steps.push(`listen ${event}`);
      host.handlers.push(handler);
      handler(link);
      return host.unlisten;
    });
    render(<Harness />);
    await settle();
    expect(host.steps).toEqual(["listen deep-link", "invoke consume_initial_deep_link"]);
    host.handlers[0](link);
    await settle();
    expect(exchangeSpy).toHaveBeenCalledTimes(1);
    expect(exchangeSpy).toHaveBeenCalledWith("twice");
    expect(toasts().loading).toHaveLength(1);

    host.handlers[0]("orvantide://auth?token=another");
    await settle();
    expect(exchangeSpy).toHaveBeenLastCalledWith("another");
  });

  it.each([null, ""])("a start link of %j is not processed", async (initial) => {
    const exchangeSpy = vi.spyOn(DesktopAuthService.prototype, "exchangeToken");
    fakeHost(initial);
    render(<Harness />);
    await settle();
    expect(exchangeSpy).not.toHaveBeenCalled();
    expect(toasts().loading).toEqual([]);
  });

  it("warns once when the listener cannot be set up, without retrying", async () => {
    const host = fakeHost(null);
    host.marker.listen.mockRejectedValueOnce("event bridge unavailable");
    render(<Harness />);
    await settle();
    expect(warn).toHaveBeenCalledWith("[DeepLink] Failed to setup listener:", expect.objectContaining({ message: "event bridge unavailable" }));
    expect(host.marker.listen).toHaveBeenCalledTimes(1);
    expect(host.marker.invoke).not.toHaveBeenCalled();
  });
});

describe("signing in from a plain browser", () => {
  /** Stands in for the browser's BroadcastChannel: records the channels opened and what they post. */
  class FakeChannel {
    static opened: FakeChannel[] = [];
    onmessage: ((event: MessageEvent<unknown>) => void) | null = null;
    posted: unknown[] = [];
    closed = false;
    constructor(readonly name: string) {
      FakeChannel.opened.push(this);
    }
    postMessage(data: unknown) {
      this.posted.push(data);
    }
    close() {
      this.closed = true;
    }
    /** A message from the sign-in page in another tab. */
    receive(data: unknown) {
      this.onmessage?.(new MessageEvent("message", { data }));
    }
  }

  function Harness() {
    useDeepLinkHandler();
    return null;
  }

  beforeEach(() => {
    FakeChannel.opened = [];
    vi.stubGlobal("BroadcastChannel", FakeChannel);
  });

  it("takes the sign-in page's token through the same processing as an auth link, and tells the page", async () => {
    vi.useFakeTimers();
    const exchangeSpy = vi.spyOn(DesktopAuthService.prototype, "exchangeToken").mockResolvedValue(true);
    const heard = vi.fn();
    window.addEventListener(AUTH_SUCCESS_EVENT, heard);
    const { unmount } = render(<Harness />);
    expect(FakeChannel.opened.map((c) => c.name)).toEqual([SIGN_IN_CHANNEL]);
    const [channel] = FakeChannel.opened;

    channel.receive({ type: "token", token: "ab%2Bc/d_e-f" });
    expect(channel.posted).toEqual([{ type: "received" }]);
    await vi.advanceTimersByTimeAsync(0);
    expect(exchangeSpy).toHaveBeenCalledWith("ab2Bcd_e-f");
    expect(toasts()).toEqual({
      loading: [["Completing authentication..."]],
      dismiss: [[]],
      success: [["Authentication successful!"]],
      error: [],
    });
    await vi.advanceTimersByTimeAsync(AUTH_SUCCESS_DELAY_MS);
    expect(heard).toHaveBeenCalledTimes(1);
    window.removeEventListener(AUTH_SUCCESS_EVENT, heard);

    unmount();
    expect(channel.closed).toBe(true);
  });

  it.each([
    ["no data", null],
    ["a bare text", "orvantide://auth?token=abc"],
    ["another kind of message", { type: "received" }],
    ["a token message without a token", { type: "token" }],
    ["an empty token", { type: "token", token: "" }],
    ["a token that is not text", { type: "token", token: 42 }],
  ])("ignores %s", async (_name, data) => {
    const exchangeSpy = vi.spyOn(DesktopAuthService.prototype, "exchangeToken");
    render(<Harness />);
    FakeChannel.opened[0].receive(data);
    await Promise.resolve();
    expect(FakeChannel.opened[0].posted).toEqual([]);
    expect(exchangeSpy).not.toHaveBeenCalled();
    expect(toasts().loading).toEqual([]);
  });

  it("inside the desktop host opens no channel: links come from the host there", async () => {
    installFakeHost();
    render(<Harness />);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(FakeChannel.opened).toEqual([]);
  });
});

