/// <reference types="vite/client" />

// Build settings, passed to the client build as environment variables of the same names.
interface ImportMetaEnv {
  readonly ORVANTIDE_API_BASE?: string;
  readonly ORVANTIDE_UPDATE_ENDPOINT?: string;
  readonly ORVANTIDE_DOCS_URL?: string;
  readonly ORVANTIDE_SUPPORT_EMAIL?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
