import { availableParallelism } from "node:os";
import { resolve } from "node:path";
import tailwindcss from "@tailwindcss/vite";
import { build as viteBuild, type Plugin, type Rollup } from "vite";
import { configDefaults, defineConfig } from "vitest/config";

// The program embeds the output folder; VELQUIST_RENDERER_OUT_DIR lets each
// native build directory keep its own copy.
const outDir = process.env.VELQUIST_RENDERER_OUT_DIR ?? "dist";

export const startupFailureBootstrapFile = "startup-failure-bootstrap.generated.js";

// The start-up failure surface runs before any module and from the webview
// initialisation script, so it is bundled on its own into one classic script
// with no imports.
export async function buildStartupFailureBootstrap(): Promise<string> {
  const result = await viteBuild({
    configFile: false,
    logLevel: "silent",
    build: {
      write: false,
      target: "es2022",
      modulePreload: false,
      rollupOptions: {
        input: resolve(import.meta.dirname, "src/startup_failure/entry.ts"),
        output: { format: "iife", entryFileNames: startupFailureBootstrapFile },
      },
    },
  });
  const outputs = (Array.isArray(result) ? result : [result]) as Rollup.RollupOutput[];
  const chunk = outputs.flatMap((output) => output.output).find((item) => item.type === "chunk");
  if (!chunk || chunk.type !== "chunk") throw new Error("the start-up failure bundle has no script");
  if (chunk.imports.length > 0 || chunk.dynamicImports.length > 0) {
    throw new Error("the start-up failure bundle must not import anything");
  }
  // It is followed directly by another statement in the initialisation script.
  return chunk.code.endsWith("\n") ? chunk.code : `${chunk.code}\n`;
}

function startupFailureBootstrap(): Plugin {
  return {
    name: "velquist-startup-failure-bootstrap",
    apply: "build",
    async generateBundle() {
      this.emitFile({
        type: "asset",
        fileName: startupFailureBootstrapFile,
        source: await buildStartupFailureBootstrap(),
      });
    },
  };
}

// The main page asks the program one question before it runs the application
// module; its chunks are fetched and compiled meanwhile (a module preload
// does not run a module), so the answer no longer holds back their loading.
function mainApplicationPreload(): Plugin {
  return {
    name: "velquist-main-application-preload",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, context) {
        if (!context.bundle || !context.filename.endsWith("index.html")) return html;
        const chunks = Object.values(context.bundle).filter((item) => item.type === "chunk");
        const main = chunks.find((chunk) =>
          chunk.facadeModuleId?.replaceAll("\\", "/").endsWith("/src/app/mainApp.tsx"),
        );
        if (!main) throw new Error("the main application module has no chunk of its own");
        const files: string[] = [];
        const visit = (fileName: string) => {
          if (files.includes(fileName)) return;
          files.push(fileName);
          const chunk = chunks.find((item) => item.fileName === fileName);
          for (const imported of chunk?.imports ?? []) visit(imported);
        };
        visit(main.fileName);
        const links = files
          .filter((file) => !html.includes(`"/${file}"`))
          .map((file) => ({
            tag: "link",
            attrs: { rel: "modulepreload", crossorigin: true, href: `/${file}` },
            injectTo: "head" as const,
          }));
        return { html, tags: links };
      },
    },
  };
}

// The first capsule action after start runs code no page has run yet, and V8
// compiles a function at its first call, on the pages' one thread. The
// chunks of that road are compiled whole when they load (after the main
// window is ready), by V8's compile-hint comment.
const firstRunModules = [
  "src/app/extensionRuntimeBoot.ts",
  "src/core/derived_cache/derivedCache.ts",
  "src/pages/translate/translateRunner.ts",
  "src/pages/translation/TranslationPage.tsx",
  "src/shared/LiveTranslationCard.tsx",
  "src/shared/liveTranslation.ts",
  "src/translation/run/resultStream.ts",
  "src/translation/run/streamViews.ts",
];
const compileHint = "//# allFunctionsCalledOnLoad";
const isModule = (id: string, module: string) => id.replaceAll("\\", "/").endsWith(`/${module}`);
const holdsFirstRunModule = (moduleIds: readonly string[]) =>
  moduleIds.some((id) => firstRunModules.some((module) => isModule(id, module)));

function firstRunCompileHints(): Plugin {
  return {
    name: "velquist-first-run-compile-hints",
    apply: "build",
    // A module that moved or a hint the minifier dropped fails the build.
    generateBundle(_options, bundle) {
      const chunks = Object.values(bundle).filter((item) => item.type === "chunk");
      for (const module of firstRunModules) {
        const chunk = chunks.find((item) => item.moduleIds.some((id) => isModule(id, module)));
        if (!chunk) throw new Error(`the first-run module ${module} is in no chunk`);
        if (!chunk.code.startsWith(compileHint)) throw new Error(`the chunk of ${module} has no compile hint`);
      }
    },
  };
}

// A file mostly waits on its program and a person's timing (three at a time keep
// little more than one core busy), so even two cores take two files at a time.
const endToEndWorkers = Math.min(4, Math.max(2, Math.floor(availableParallelism() / 4)));

export default defineConfig({
  base: "/",
  plugins: [tailwindcss(), startupFailureBootstrap(), mainApplicationPreload(), firstRunCompileHints()],
  build: {
    outDir: resolve(import.meta.dirname, outDir),
    emptyOutDir: true,
    target: "es2022",
    sourcemap: false,
    modulePreload: { polyfill: false },
    rollupOptions: {
      // The UI libraries' "use client" markers mean nothing outside a server renderer.
      onwarn(warning, warn) {
        if (warning.code === "MODULE_LEVEL_DIRECTIVE") return;
        warn(warning);
      },
      input: {
        index: resolve(import.meta.dirname, "index.html"),
        light: resolve(import.meta.dirname, "main-light.html"),
      },
      output: {
        postBanner: (chunk) => (holdsFirstRunModule(chunk.moduleIds) ? compileHint : ""),
        // The Statistics page's chart library comes in three parts fetched side
        // by side: the charts, their scales and shapes, and their state store.
        codeSplitting: {
          // Only the named libraries: React and the rest stay where they were.
          includeDependenciesRecursively: false,
          groups: [
            { name: "charts", test: /node_modules[\\/]recharts[\\/]/ },
            {
              name: "chart-scales",
              test: /node_modules[\\/](victory-vendor|d3-[a-z-]+|internmap|decimal\.js-light)[\\/]/,
            },
            {
              name: "chart-state",
              test: /node_modules[\\/](@reduxjs[\\/]toolkit|react-redux|redux|redux-thunk|reselect|es-toolkit|eventemitter3|use-sync-external-store|tiny-invariant|react-is)[\\/]/,
            },
          ],
        },
      },
    },
  },
  // The extension sandbox worker is a module worker: its engine loads the .wasm file beside it.
  worker: { format: "es" },
  test: {
    environment: "node",
    projects: [
      {
        extends: true,
        test: {
          name: "unit",
          include: ["tests/**/*.test.ts"],
          // Each file still gets a fresh module graph, in a worker thread rather than a
          // process of its own: a sixth less CPU over the unit files.
          pool: "threads",
          // A loaded machine may take seconds over work that takes milliseconds alone.
          testTimeout: 20_000,
          exclude: [...configDefaults.exclude, "tests/e2e/**"],
          sequence: { groupOrder: 0 },
        },
      },
      // Each end-to-end file runs the real program and a browser: a few at a time, so that a
      // step's wait measures the program, not a machine running every file at once.
      // The two groups run one after the other, each with its own number of workers.
      {
        extends: true,
        test: {
          name: "e2e",
          include: ["tests/e2e/**/*.test.ts"],
          // A failing test shows the program's last log lines in its output.
          setupFiles: ["tests/e2e/failureOutput.ts"],
          maxWorkers: endToEndWorkers,
          sequence: { groupOrder: 1 },
        },
      },
    ],
  },
});
