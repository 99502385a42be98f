import { describe, expect, it } from "vitest";
import { checkBuildSettings, DEFAULT_API_BASE, DEFAULT_UPDATE_ENDPOINT, normalizeApiBase, normalizeUpdateEndpoint } from "./config";

describe("backend base URL setting", () => {
  it.each([
    [undefined, DEFAULT_API_BASE],
    ["", DEFAULT_API_BASE],
    ["  ", DEFAULT_API_BASE],
    ["https://api.example.com/", "https://api.example.com"],
    ["http://10.0.0.2:9000//", "http://10.0.0.2:9000"],
  ])("%j becomes %s", (raw, expected) => {
    expect(normalizeApiBase(raw)).toBe(expected);
  });

  it.each([
    ["127.0.0.1:8787", /not an absolute URL/],
    ["localhost", /not an absolute URL/],
    ["ftp://example.com", /http or https/],
    ["https://example.com/?x=1", /query or fragment/],
  ])("rejects %s with a message naming the setting", (value, reason) => {
    const problems = checkBuildSettings({ ORVANTIDE_API_BASE: value });
    expect(problems).toEqual([{ setting: "ORVANTIDE_API_BASE", message: expect.stringMatching(reason) }]);
  });

  it("accepts the default and an https backend", () => {
    expect(checkBuildSettings({})).toEqual([]);
    expect(checkBuildSettings({ ORVANTIDE_API_BASE: "https://api.example.com" })).toEqual([]);
  });
});

describe("release endpoint setting", () => {
  it("defaults to the reference backend's and drops trailing slashes", () => {
    expect(normalizeUpdateEndpoint(undefined)).toBe(DEFAULT_UPDATE_ENDPOINT);
    expect(normalizeUpdateEndpoint(" https://releases.example.com/update/ ")).toBe("https://releases.example.com/update");
  });

  it("names the setting when the value is not an http(s) URL", () => {
    expect(checkBuildSettings({ ORVANTIDE_UPDATE_ENDPOINT: "releases/update" })).toEqual([
      { setting: "ORVANTIDE_UPDATE_ENDPOINT", message: expect.stringMatching(/not an absolute URL/) },
    ]);
    expect(checkBuildSettings({ ORVANTIDE_UPDATE_ENDPOINT: "https://releases.example.com/update" })).toEqual([]);
  });
});

describe("help menu settings", () => {
  it.each([
    [{ ORVANTIDE_DOCS_URL: "docs.example.com" }, "ORVANTIDE_DOCS_URL", /not an absolute URL/],
    [{ ORVANTIDE_DOCS_URL: "javascript:alert(1)" }, "ORVANTIDE_DOCS_URL", /http or https/],
    [{ ORVANTIDE_SUPPORT_EMAIL: "support" }, "ORVANTIDE_SUPPORT_EMAIL", /not an e-mail address/],
    [{ ORVANTIDE_SUPPORT_EMAIL: "help@example.com?bcc=all@example.com" }, "ORVANTIDE_SUPPORT_EMAIL", /not an e-mail address/],
  ])("rejects %j", (env, setting, reason) => {
    expect(checkBuildSettings(env)).toEqual([{ setting, message: expect.stringMatching(reason) }]);
  });

  it("accepts the defaults and a deployment's own page and address", () => {
    expect(checkBuildSettings({ ORVANTIDE_DOCS_URL: " ", ORVANTIDE_SUPPORT_EMAIL: "" })).toEqual([]);
    expect(checkBuildSettings({ ORVANTIDE_DOCS_URL: "https://docs.example.com/guide", ORVANTIDE_SUPPORT_EMAIL: "help@example.com" })).toEqual([]);
  });
});
