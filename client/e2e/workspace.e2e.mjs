// The workspace road in Chromium against the real reference backend: type a model into the grid,
// see the autosave reach the backend, reload and find it again, ask the Quant Assistant for a
// model, and export the workbook, read back by Python's openpyxl (Debian python3-openpyxl).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { signedInClient } from "./backend.mjs";
import { saveScreenshot } from "./support.mjs";

let client;
let page;
let backend;
let pageErrors;
const downloads = mkdtempSync(join(tmpdir(), "orvantide-workspace-e2e-"));

const cell = (id) => page.locator(`[data-cell="${id}"]`);
const shown = (id) => cell(id).innerText();

/** The workspace as the backend holds it, asked with the page's own session. */
async function storedWorkspace() {
  const token = await page.evaluate(() => localStorage.getItem("orvantide_session_token"));
  const response = await fetch(`${backend.origin}/api/workspace`, { headers: { Authorization: `Bearer ${token}` } });
  return (await response.json()).data.data;
}

async function typeInto(id, text) {
  await cell(id).click();
  await page.keyboard.type(text);
}

const READER = `
import json, sys, warnings
warnings.simplefilter("ignore")
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.active
print(json.dumps({"sheets": book.sheetnames, "maxRow": sheet.max_row,
                  "cells": {c.coordinate: c.value for row in sheet.iter_rows() for c in row if c.value is not None}}))
`;

before(async () => {
  client = await signedInClient({ name: "workspace", theme: "dark", viewport: { width: 1440, height: 900 } });
  ({ page, backend, pageErrors } = client);
  await page.goto(`${client.site.origin}/workspace`);
  await page.locator('[data-face="app"]').waitFor({ timeout: 20_000 });
  await page.getByRole("grid", { name: "Workspace" }).waitFor({ timeout: 20_000 });
});

after(async () => {
  await client?.close();
  rmSync(downloads, { recursive: true, force: true });
});

describe("the workspace against the reference backend", () => {
  it("saves a typed model to the backend and finds it again after a reload", async () => {
    await typeInto("A1", "Capital");
    await page.keyboard.press("Tab");
    await page.keyboard.type("50000");
    await page.keyboard.press("Enter");
    // Enter went down from B1 to B2.
    await page.keyboard.type("2");
    await typeInto("A2", "Risk %");
    await typeInto("A3", "Risk $");
    await typeInto("B3", "=RISK(B1,B2)");
    await typeInto("B4", "=B3*3");
    await cell("D1").click();
    assert.equal(await shown("B3"), "1000.00");
    assert.equal(await shown("B4"), "3000");

    await page.locator('[data-save-status="saved"]').waitFor();
    const deadline = Date.now() + 10_000;
    let stored;
    do {
      stored = await storedWorkspace();
      if (stored?.cells?.B4?.value === "=B3*3") break;
      await page.waitForTimeout(200);
    } while (Date.now() < deadline);
    assert.equal(stored.cells.B3.value, "=RISK(B1,B2)");
    assert.equal(stored.cells.B4.value, "=B3*3");

    await page.reload();
    await page.getByRole("grid", { name: "Workspace" }).waitFor({ timeout: 20_000 });
    assert.equal(await shown("B3"), "1000.00");
    assert.equal(await shown("A2"), "Risk %");
  });

  it("keeps the cell the keys move to in view, rendering only the cells on screen", async () => {
    await cell("C1").click();
    for (let i = 0; i < 45; i++) await page.keyboard.press("ArrowDown");
    const editor = page.getByRole("textbox", { name: "Cell C46" });
    assert.equal(await editor.evaluate((input) => input === document.activeElement), true);
    const area = await page.locator("[data-grid-scroll]").boundingBox();
    const box = await cell("C46").boundingBox();
    assert.ok(box.y >= area.y && box.y + box.height <= area.y + area.height, "the focused cell is within the grid's view");
    assert.ok((await page.locator("[data-cell]").count()) < 1000, "not every cell is rendered");
    // Back to the top, the focus on an empty cell away from where the assistant will write.
    await page.locator("[data-grid-scroll]").evaluate((element) => element.scrollTo(0, 0));
    await cell("A10").click();
  });

  it("has the Quant Assistant build a model beside it, with charts and no formula errors", async () => {
    const input = page.getByPlaceholder("Message Quant Assistant...");
    await input.fill("Build an AAPL position sizing model with 2% risk and $50k capital");
    await input.press("Enter");
    await page.locator('[data-message="assistant"]').waitFor({ timeout: 30_000 });
    const reply = await page.locator('[data-message="assistant"]').innerText();
    assert.match(reply, /position-sizing model for AAPL/);
    // The typed model kept its cells; the assistant's sits to its right.
    assert.equal(await shown("B3"), "1000.00");
    assert.equal(await shown("D1"), "AAPL position sizing");
    const texts = await page.locator("[data-cell]").allInnerTexts();
    assert.ok(!texts.includes("#ERROR!"), "no formula shows an error");
    await page.locator("[data-chart] svg").first().waitFor({ timeout: 20_000 });
    await page.locator('[data-save-status="saved"]').waitFor();
    await saveScreenshot(page, "workspace-assistant-dark");
  });

  it("exports a workbook that a spreadsheet reader opens with the grid's values", async () => {
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByTitle("Export Workspace as XLSX").click()]);
    assert.equal(download.suggestedFilename(), "orvantide_workspace.xlsx");
    const file = join(downloads, download.suggestedFilename());
    await download.saveAs(file);
    // The host says where it saved the file; the toast tells the user.
    assert.ok(
      await page.evaluate(([name, path]) => window.__hostEmit("download-finished", { name, path }), [download.suggestedFilename(), file]),
      "the page listens for the host's word on the download",
    );
    await page.getByText("Workspace exported").waitFor();
    await page.getByText(`Saved to ${file}`).waitFor();
    const book = JSON.parse(execFileSync("/usr/bin/python3", ["-c", READER, file], { encoding: "utf8" }));
    assert.deepEqual(book.sheets, ["Workspace"]);
    assert.equal(book.cells.A1, "Capital");
    assert.equal(book.cells.B1, 50000);
    assert.equal(book.cells.B3, 1000);
    assert.equal(book.cells.D1, "AAPL position sizing");
    assert.equal(book.cells.E4, 50000); // the assistant's capital input
    assert.equal(book.cells.E12, 1000); // =RISK(E4,E5): the result, not the formula
    assert.equal(book.maxRow, 19);
  });

  it("keeps model, chat and charts across a reload, in the light theme too", async () => {
    await page.evaluate(() => localStorage.setItem("theme", "light"));
    await page.reload();
    await page.getByRole("grid", { name: "Workspace" }).waitFor({ timeout: 20_000 });
    assert.equal(await shown("D1"), "AAPL position sizing");
    assert.equal(await page.locator("[data-message]").count(), 2);
    await page.locator("[data-chart] svg").first().waitFor({ timeout: 20_000 });
    await saveScreenshot(page, "workspace-light");
    assert.deepEqual(pageErrors, []);
  });
});
