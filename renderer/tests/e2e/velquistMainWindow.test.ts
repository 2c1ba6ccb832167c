// The real program on the stand-in backend: its main window boots from the
// embedded asset table under the program's content security policy, and the
// readiness reports reach the native side.
import { readFile, readdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  appOrigin,
  canRunProgram,
  eventually,
  screenshotFolder,
  startVelquist,
  type RunningProgram,
} from "./velquistProgram";
import { stepLimitMs, testLimitMs } from "./limits";

async function listFiles(dir: string): Promise<string[]> {
  const out: string[] = [];
  for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out.push(...(await listFiles(path)));
    else out.push(path);
  }
  return out;
}

async function startupPhases(localData: string): Promise<string[]> {
  const phases: string[] = [];
  const walk = async (dir: string): Promise<void> => {
    for (const entry of await readdir(dir, { withFileTypes: true }).catch(() => [])) {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) await walk(path);
      else if (entry.name.startsWith("startup-") && entry.name.endsWith(".jsonl")) {
        for (const line of (await readFile(path, "utf8")).split("\n")) {
          try {
            const phase = (JSON.parse(line) as { phase?: unknown }).phase;
            if (typeof phase === "string") phases.push(phase);
          } catch {
            // A line being written.
          }
        }
      }
    }
  };
  await walk(localData);
  return phases;
}

describe.skipIf(!canRunProgram)("velquist main window in Chromium", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;
  let temp = "";
  let page: Page;
  let shots = "";
  const exitText = () => program.exitText();

  beforeAll(async () => {
    shots = await screenshotFolder("velquist-main-window-");
    program = await startVelquist("velquist-main-window-", (stop) => (stopProgram = stop));
    ({ temp, page } = program);
  }, testLimitMs);

  afterAll(async () => {
    await stopProgram?.();
  }, testLimitMs);

  it(
    "boots the main page from the embedded table and reports readiness natively",
    async () => {
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      await page.screenshot({ path: join(shots, "main-window.png") });
      // The navigation column runs the window's whole height, even beside the short first section.
      const column = await page.evaluate(() => {
        const home = document.querySelector('[data-page="home"]')!.getBoundingClientRect();
        const nav = document.querySelector('[data-page="home"] > nav')!.getBoundingClientRect();
        return { home: home.height, nav: nav.height };
      });
      expect(column.home).toBeGreaterThan(0);
      expect(column.nav).toBe(column.home);

      // The start-up prewarm fetches the sections not on screen, without a click.
      const fetched = () =>
        page.evaluate(() => performance.getEntriesByType("resource").map((entry) => entry.name.split("/").pop() ?? ""));
      for (const module of ["SettingsView-", "StatisticsPage-", "UnifiedHistoryPage-", "TranslateSection-"]) {
        await eventually(
          `the prewarm's ${module} chunk`,
          async () => ((await fetched()).some((name) => name.startsWith(module)) ? true : undefined),
          exitText,
        );
      }

      // The renderer's globals, from the initialisation script.
      const globals = await page.evaluate(async () => {
        const w = window as unknown as Record<string, unknown>;
        const names = [
          "__VELQUIST_RENDERER_IDENTITY__",
          "__VELQUIST_RESOLVE_RENDERER_IDENTITY__",
          "__VELQUIST_WINDOW_CHROME__",
          "__VELQUIST_STARTUP_FAILURE__",
          "__VELQUIST_INTERNALS__",
        ];
        const descriptor = Object.getOwnPropertyDescriptor(window, "__VELQUIST_WINDOW_CHROME__");
        return {
          present: names.filter((name) => w[name] !== undefined),
          identity: await (w.__VELQUIST_RENDERER_IDENTITY__ as Promise<unknown>),
          chrome: w.__VELQUIST_WINDOW_CHROME__,
          chromeLocked: descriptor ? !descriptor.writable && !descriptor.configurable && !descriptor.enumerable : false,
          locale: (w.__VELQUIST_STARTUP_FAILURE__ as { locale: string }).locale,
          preMount: w.__preMount,
        };
      });
      expect(globals.present).toHaveLength(5);
      expect(globals.identity).toEqual({ logicalLabel: "main", hostLabel: "main", navigationGeneration: 1 });
      expect(globals.chrome).toEqual({
        kind: "main",
        heightPx: 32,
        frameActions: ["minimize", "maximize", "close"],
        nativeMaterialSurface: false,
      });
      expect(globals.chromeLocked).toBe(true);
      expect(globals.locale).toBe("en");
      expect(globals.preMount).toBe(false);

      // Everything the page ran came from the application origin, under the policy.
      const served = await page.evaluate(async () => {
        const response = await fetch(location.href);
        return {
          policy: response.headers.get("content-security-policy") ?? "",
          scripts: [...document.scripts].map((script) => script.src || "inline"),
          resources: performance.getEntriesByType("resource").map((entry) => entry.name),
        };
      });
      expect(served.policy).toMatch(/script-src 'self'/);
      expect(served.policy).not.toMatch(/unsafe-inline[^;]*;?\s*$|script-src[^;]*unsafe-inline/);
      for (const url of [...served.scripts.filter((s) => s !== "inline"), ...served.resources]) {
        expect(url.startsWith(`${appOrigin}/`), url).toBe(true);
      }

      // A script outside the table does not run, and the violation is reported.
      const foreign = await page.evaluate(async () => {
        const violations: string[] = [];
        document.addEventListener("securitypolicyviolation", (event) => violations.push(event.effectiveDirective));
        const script = document.createElement("script");
        script.textContent = "window.__foreignRan = true;";
        document.body.appendChild(script);
        const remote = document.createElement("script");
        remote.src = "https://example.invalid/x.js";
        document.body.appendChild(remote);
        await new Promise((done) => setTimeout(done, 0));
        await new Promise((done) => requestAnimationFrame(done));
        return { ran: (window as unknown as Record<string, unknown>).__foreignRan === true, violations };
      });
      expect(foreign.ran).toBe(false);
      expect(foreign.violations).toContain("script-src-elem");

      // The reports reached the native side: the trace has both phases, the
      // log the accepted interactive report.
      const localData = join(temp, "local");
      const phases = await eventually(
        "the readiness phases were traced",
        async () => {
          const found = await startupPhases(localData);
          return found.includes("storage_ready") && found.includes("main_ready") ? found : undefined;
        },
        exitText,
      );
      expect(phases.indexOf("storage_ready")).toBeLessThan(phases.indexOf("main_ready"));
      const accepted =
        "event=window.bootstrap_interaction window=main navigation_generation=1 phase=interactive outcome=ready";
      await eventually(
        "the interactive report was logged",
        async () => {
          for (const path of (await listFiles(localData)).filter((file) => file.endsWith(".log"))) {
            if ((await readFile(path, "utf8")).includes(accepted)) return true;
          }
          return undefined;
        },
        exitText,
      );
    },
    testLimitMs,
  );
});
