// Build settings of the client. They arrive as import.meta.env.ORVANTIDE_* (see vite.config.ts);
// `checkBuildSettings` runs at start-up so a bad value stops the client with a message that names it.

export const DEFAULT_API_BASE = "http://127.0.0.1:8787";
export const DEFAULT_UPDATE_ENDPOINT = "http://127.0.0.1:8787/update";

export interface SettingProblem {
  setting: string;
  message: string;
}

/** The backend base URL without trailing slashes; blank or unset means the default. */
export function normalizeApiBase(raw: string | undefined): string {
  const trimmed = (raw ?? "").trim();
  if (trimmed === "") return DEFAULT_API_BASE;
  return trimmed.replace(/\/+$/, "");
}

/** The release endpoint without trailing slashes; blank or unset means the default. */
export function normalizeUpdateEndpoint(raw: string | undefined): string {
  const trimmed = (raw ?? "").trim();
  if (trimmed === "") return DEFAULT_UPDATE_ENDPOINT;
  return trimmed.replace(/\/+$/, "");
}

/** Why `value` cannot serve as the backend base URL, or null when it can. */
export function apiBaseProblem(value: string, example = DEFAULT_API_BASE): string | null {
  let url: URL;
  try {
    url = new URL(value);
  } catch {
    return `"${value}" is not an absolute URL (expected something like ${example})`;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") {
    return `"${value}" must use http or https`;
  }
  if (url.search !== "" || url.hash !== "") {
    return `"${value}" must not carry a query or fragment`;
  }
  return null;
}

/** The help menu's documentation page and support address, unless the deployment names others. */
export const DEFAULT_DOCS_URL = "https://orvantide.com/docs";
export const DEFAULT_SUPPORT_EMAIL = "support@orvantide.com";

/** A text setting; blank or unset means `fallback`. */
function textSetting(raw: string | undefined, fallback: string): string {
  const trimmed = (raw ?? "").trim();
  return trimmed === "" ? fallback : trimmed;
}

function docsUrlProblem(value: string): string | null {
  try {
    const url = new URL(value);
    return url.protocol === "http:" || url.protocol === "https:" ? null : `"${value}" must use http or https`;
  } catch {
    return `"${value}" is not an absolute URL (expected something like ${DEFAULT_DOCS_URL})`;
  }
}

function supportEmailProblem(value: string): string | null {
  return /^[^\s@?&#/:]+@[^\s@?&#/:]+\.[^\s@?&#/:]+$/.test(value) ? null : `"${value}" is not an e-mail address (expected something like ${DEFAULT_SUPPORT_EMAIL})`;
}

/** The build settings the client reads, as they arrive from the build environment. */
export type BuildEnvironment = Pick<
  ImportMetaEnv,
  "ORVANTIDE_API_BASE" | "ORVANTIDE_UPDATE_ENDPOINT" | "ORVANTIDE_DOCS_URL" | "ORVANTIDE_SUPPORT_EMAIL"
>;

export function checkBuildSettings(env: BuildEnvironment = import.meta.env): SettingProblem[] {
  const problems: SettingProblem[] = [];
  const apiProblem = apiBaseProblem(normalizeApiBase(env.ORVANTIDE_API_BASE));
  if (apiProblem) problems.push({ setting: "ORVANTIDE_API_BASE", message: apiProblem });
  // The release endpoint has the same form: scheme, host and a path, nothing after it.
  const updateProblem = apiBaseProblem(normalizeUpdateEndpoint(env.ORVANTIDE_UPDATE_ENDPOINT), DEFAULT_UPDATE_ENDPOINT);
  if (updateProblem) problems.push({ setting: "ORVANTIDE_UPDATE_ENDPOINT", message: updateProblem });
  const docsProblem = docsUrlProblem(textSetting(env.ORVANTIDE_DOCS_URL, DEFAULT_DOCS_URL));
  if (docsProblem) problems.push({ setting: "ORVANTIDE_DOCS_URL", message: docsProblem });
  const emailProblem = supportEmailProblem(textSetting(env.ORVANTIDE_SUPPORT_EMAIL, DEFAULT_SUPPORT_EMAIL));
  if (emailProblem) problems.push({ setting: "ORVANTIDE_SUPPORT_EMAIL", message: emailProblem });
  return problems;
}

/** Scheme and host of the backend; every backend path ("/api/...") is appended to it. */
export const API_BASE: string = normalizeApiBase(import.meta.env.ORVANTIDE_API_BASE);

/** The release endpoint; the update check fetches "{endpoint}/{target}/latest.json". */
export const UPDATE_ENDPOINT: string = normalizeUpdateEndpoint(import.meta.env.ORVANTIDE_UPDATE_ENDPOINT);
/** The product's documentation page, opened from the help menu. */
export const DOCS_URL: string = textSetting(import.meta.env.ORVANTIDE_DOCS_URL, DEFAULT_DOCS_URL);

/** Where the help menu's "Contact Support" writes to. */
export const SUPPORT_EMAIL: string = textSetting(import.meta.env.ORVANTIDE_SUPPORT_EMAIL, DEFAULT_SUPPORT_EMAIL);
