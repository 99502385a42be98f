import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// Build-time settings reach the client as import.meta.env.ORVANTIDE_* (see services/config.ts).
export default defineConfig({
  plugins: [react(), tailwindcss()],
  envPrefix: "ORVANTIDE_",
  publicDir: "assets",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
  },
  test: {
    environment: "happy-dom",
    setupFiles: ["./test/setup.ts"],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "e2e/**"],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
