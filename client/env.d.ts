/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly ORVANTIDE_API_BASE?: string;
  readonly ORVANTIDE_UPDATE_ENDPOINT?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
