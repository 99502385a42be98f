import { defineConfig } from "vitest/config";
import type { Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

/**
 * The faces of the first screen (sign-in and loading), fetched with the page's own files: left to
 * the style sheet, a font is asked for only once the first layout needs it, which holds the first
 * frame back by that round trip.
 */
const FIRST_SCREEN_FONTS = [
  /^assets\/poppins-latin-300-normal-.*\.woff2$/,
  /^assets\/poppins-latin-400-normal-.*\.woff2$/,
  /^assets\/poppins-latin-500-normal-.*\.woff2$/,
  /^assets\/libre-caslon-display-latin-400-normal-.*\.woff2$/,
];

function preloadFirstScreenFonts(): Plugin {
  return {
    name: "orvantide-preload-first-screen-fonts",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler: (_html, context) => {
        const files = Object.keys(context.bundle ?? {});
        return FIRST_SCREEN_FONTS.map((pattern) => {
          const file = files.find((name) => pattern.test(name));
          // A renamed font file would silently lose its head start: the build says so instead.
          if (!file) throw new Error(`no font file in the build matches ${pattern}`);
          return {
            tag: "link",
            attrs: { rel: "preload", as: "font", type: "font/woff2", href: `/${file}`, crossorigin: "" },
            injectTo: "head" as const,
          };
        });
      },
    },
  };
}

// Build-time settings reach the client as import.meta.env.ORVANTIDE_* (see services/config.ts).
export default defineConfig({
  plugins: [react(), tailwindcss(), preloadFirstScreenFonts()],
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
