import { resolve } from "node:path";
import { defineConfig } from "vitest/config";

// The program embeds the output folder; VELQUIST_RENDERER_OUT_DIR lets each
// native build directory keep its own copy.
const outDir = process.env.VELQUIST_RENDERER_OUT_DIR ?? "dist";

export default defineConfig({
  base: "/",
  build: {
    outDir: resolve(import.meta.dirname, outDir),
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      input: {
        index: resolve(import.meta.dirname, "index.html"),
        light: resolve(import.meta.dirname, "main-light.html"),
      },
    },
  },
  // The extension sandbox worker is a module worker: its engine loads the .wasm file beside it.
  worker: { format: "es" },
  test: {
    include: ["tests/**/*.test.ts"],
    environment: "node",
  },
});
