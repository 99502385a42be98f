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
    rolldownOptions: {
      output: {
        codeSplitting: {
          // The charts (Recharts with its d3, Redux and decimal helpers) are a chunk of their own,
          // fetched with the first page that draws one and shared by every such page. Only the
          // matching modules join it: their dependencies (React) stay where they are.
          groups: [
            {
              name: "charts",
              test: /node_modules[\\/](recharts|victory-vendor|d3-[a-z-]+|internmap|@reduxjs|@standard-schema|redux|redux-thunk|reselect|react-redux|react-is|immer|decimal\.js-light|es-toolkit|eventemitter3|tiny-invariant|use-sync-external-store|clsx)[\\/]/,
              includeDependenciesRecursively: false,
            },
          ],
        },
      },
    },
  },
  test: {
    environment: "happy-dom",
    setupFiles: ["./test/setup.ts"],
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**", "e2e/**"],
    restoreMocks: true,
    unstubGlobals: true,
    // Set-ups that load every page's code (loadLazyParts) take longer than the default 10 s when
    // the whole run shares a busy machine.
    hookTimeout: 30_000,
  },
});
