import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { BIBLE_MODULE_NAMES, bibleModules, bibleChunkName } from "./tools/bible-modules.ts";
import { paintFirstPlugin } from "./tools/paint-first.ts";
import { readFileSync } from "node:fs";

// The program's version, from the file the native build reads too.
const VERSION = readFileSync(new URL("../VERSION", import.meta.url), "utf8").trim();

// The built pages are embedded in the executable and served from its own origin,
// so every asset lives under /assets with a content hash, and nothing is inlined
// (the asset table lists the logo and the Bible modules as files of their own).
export default defineConfig({
  base: "/",
  define: { __TESSIVO_VERSION__: JSON.stringify(VERSION) },
  plugins: [react(), tailwindcss(), bibleModules(), paintFirstPlugin()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 5000,
    rolldownOptions: {
      // The Bible modules are entries of their own, so they are built even before a screen
      // imports them; a later dynamic import reuses the same chunk.
      input: {
        index: "index.html",
        ...Object.fromEntries(BIBLE_MODULE_NAMES.map((name) => [name, `virtual:bible/${name}`])),
      },
      preserveEntrySignatures: "exports-only",
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: (chunk) => `assets/${bibleChunkName(chunk.facadeModuleId) ?? "[name]"}-[hash].js`,
      },
    },
  },
  test: {
    environment: "jsdom",
    include: ["**/*.test.ts", "**/*.test.tsx"],
    exclude: ["node_modules/**", "dist/**"],
    restoreMocks: true,
    // A loaded machine can take seconds for the first render of a screen; a hang still fails.
    testTimeout: 30_000,
  },
});
