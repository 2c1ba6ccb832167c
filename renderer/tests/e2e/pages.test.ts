// Both pages, built for production, in headless Chromium behind a policy that
// lets only the built scripts and the page's inline hash run.
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { readFile, readdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromium, type Browser, type Page } from "playwright-core";
import { chromiumPath, serveBuiltPages, type BuiltPages } from "../support/builtPages";
import { screenshotFolder } from "./velquistProgram";
import { stepLimitMs, testLimitMs } from "./limits";

function scriptHash(text: string | Buffer): string {
  return `'sha256-${createHash("sha256").update(text).digest("base64")}'`;
}

async function listFiles(dir: string, prefix = ""): Promise<string[]> {
  const out: string[] = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const rel = `${prefix}/${entry.name}`;
    if (entry.isDirectory()) out.push(...(await listFiles(join(dir, entry.name), rel)));
    else out.push(rel);
  }
  return out;
}

describe.skipIf(!existsSync(chromiumPath))("pages in Chromium", () => {
  let pages: BuiltPages;
  let base = "";
  let browser: Browser;
  let shots = "";
  const closing: Promise<void>[] = [];

  beforeAll(async () => {
    shots = await screenshotFolder("velquist-renderer-");
    // Every built script is in the policy, as the asset table's hashes are; each page adds its inline one.
    const globalHashes: string[] = [];
    pages = await serveBuiltPages({
      name: "renderer-e2e",
      indexFallback: true,
      policy: (_path, body) => {
        const inline = [...body.toString().matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => scriptHash(m[1]!));
        return `default-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' blob: data:; script-src 'self' ${[...globalHashes, ...inline].join(" ")}`;
      },
    });
    for (const file of await listFiles(pages.outDir)) {
      if (file.endsWith(".js")) globalHashes.push(scriptHash(await readFile(join(pages.outDir, file))));
    }
    base = pages.base;
    browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox"] });
  }, testLimitMs);

  afterAll(async () => {
    // A context still closing when the browser goes would fail with "Target
    // page, context or browser has been closed" after the tests passed.
    await Promise.all(closing);
    await browser?.close();
    await pages?.close();
  }, testLimitMs);

  // Stands in for the window runtime's initialisation script and the bridge:
  // plausible answers, and a number of failures per command to start with.
  async function openPage(
    label: string,
    options: {
      failures?: Record<string, number>;
      // What a failing command says, where the test names it.
      failureTexts?: Record<string, string>;
      locale?: string;
      colorScheme?: "light" | "dark";
      settings?: Array<[string, unknown]>;
      upgradeAcceptance?: boolean;
      activationPhase?: string;
    } = {},
  ): Promise<{ page: Page; calls: Array<[string, unknown]>; violations: string[] }> {
    const context = await browser.newContext({
      viewport: { width: 1024, height: 720 },
      locale: options.locale ?? "en-US",
      colorScheme: options.colorScheme ?? "light",
    });
    context.setDefaultTimeout(stepLimitMs);
    const page = await context.newPage();
    page.on("close", () => closing.push(context.close()));
    const calls: Array<[string, unknown]> = [];
    const violations: string[] = [];
    await page.exposeFunction("__testRecordCall", (cmd: string, args: unknown) => void calls.push([cmd, args]));
    await page.exposeFunction("__testViolation", (directive: string) => void violations.push(directive));
    await page.addInitScript(
      ({
        windowLabel,
        failures,
        failureTexts,
        settings,
        upgradeAcceptance,
        activationPhase,
      }: {
        windowLabel: string;
        failures: Record<string, number>;
        failureTexts: Record<string, string>;
        settings: Array<[string, unknown]>;
        upgradeAcceptance: boolean;
        activationPhase: string;
      }) => {
        let resolveIdentity: (value: unknown) => void = () => {};
        const identity = new Promise((done) => {
          resolveIdentity = done;
        });
        Object.defineProperty(window, "__VELQUIST_RENDERER_IDENTITY__", { value: identity });
        Object.defineProperty(window, "__VELQUIST_RESOLVE_RENDERER_IDENTITY__", {
          value: (value: object) => resolveIdentity(Object.freeze({ ...value })),
        });
        const chromed = windowLabel === "main";
        Object.defineProperty(window, "__VELQUIST_WINDOW_CHROME__", {
          value: Object.freeze({
            kind: chromed ? "main" : "none",
            heightPx: chromed ? 32 : 0,
            frameActions: chromed ? ["minimize", "maximize", "close"] : [],
            nativeMaterialSurface: false,
          }),
        });
        const record = window as unknown as Record<string, (...a: unknown[]) => Promise<void>>;
        const left: Record<string, number> = { ...failures };
        let storeRevision = 0;
        const answer = (cmd: string, args: { navigationGeneration?: number; fileName?: string }): unknown => {
          switch (cmd) {
            case "report_window_interactive_ready":
              return { windowLabel, navigationGeneration: args.navigationGeneration };
            case "upgrade_acceptance_active":
              return upgradeAcceptance;
            case "plugin:app|version":
              return "0.8.0";
            case "client_sqlite_load_client_db":
              return "sqlite:test";
            case "set_aside_client_store_file":
              return `/home/person/.velquist/config/${String(args.fileName).replace(/\.json$/, "")}.broken-20261229-040506.json`;
            case "get_client_store_file_path":
              return `/home/person/.velquist/config/${String(args.fileName)}`;
            case "client_kv_store_snapshot":
              return { revision: 0, entries: args.fileName === "settings.json" ? settings : [] };
            case "client_kv_store_mutate":
              storeRevision += 1;
              return { revision: storeRevision, mutationId: `test-mutation-${storeRevision}` };
            case "get_runtime_log_filter":
              return { revision: 1, enabledLevels: ["error", "warn", "info", "debug", "trace"] };
            case "get_window_lifecycle_state":
              return { label: "capsule", version: 1, intent: "hide" };
            case "position_and_reveal_light_window_if_lifecycle_current":
              return { label: "capsule", version: 2, intent: "show" };
            case "command_bus_consume_sender_proof":
              return true;
            case "read_managed_image": {
              // A 2x2 opaque blue PNG, as the store hands back a dropped image's bytes.
              const png =
                "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAEklEQVR4nGOQi7ojF3WHAUIBACJGBVFRXbu8AAAAAElFTkSuQmCC";
              return Uint8Array.from(atob(png), (c) => c.charCodeAt(0)).buffer;
            }
            case "release_managed_image":
              return { released: true, deleted: true };
            case "select_managed_images":
              return {
                images: [
                  {
                    kind: "managed-image",
                    assetId: "00000000-0000-4000-8000-000000000009",
                    leaseId: "11111111-1111-4111-8111-111111111119",
                    width: 2,
                    height: 2,
                    mimeType: "image/png",
                    byteSize: 75,
                  },
                ],
                rejectedCount: 0,
              };
            case "get_windows_backdrop_mode":
              return "acrylic";
            case "windows_run_mode_snapshot":
              return {
                activationPhase,
                channel: "direct",
                currentMode: "ordinary",
                preferredMode: "ordinary",
                recoveryFailure: null,
                transitionChild: false,
                transitionPreferenceMode: null,
                transitionInProgress: false,
              };
            default:
              return null;
          }
        };
        Object.defineProperty(window, "__VELQUIST_INTERNALS__", {
          value: {
            invoke: async (cmd: string, args: { navigationGeneration?: number }) => {
              await record.__testRecordCall!(cmd, args);
              if ((left[cmd] ?? 0) > 0) {
                left[cmd]! -= 1;
                throw failureTexts[cmd] ?? `${cmd} failed in the test`;
              }
              return answer(cmd, args as { navigationGeneration?: number; fileName?: string });
            },
            // Events the test sends through window.__testDeliver.
            listen: async (event: string, handler: (message: unknown) => void) => {
              const handlers = ((
                window as unknown as { __testHandlers?: Record<string, Array<(message: unknown) => void>> }
              ).__testHandlers ??= {});
              (handlers[event] ??= []).push(handler);
              return async () => {};
            },
            emit: async (event: string, payload: unknown) =>
              void (await record.__testRecordCall!(`emit:${event}`, payload)),
          },
        });
        document.addEventListener(
          "securitypolicyviolation",
          (event) => void record.__testViolation!(event.effectiveDirective),
        );
        setTimeout(
          () =>
            (window as unknown as Record<string, (v: object) => void>).__VELQUIST_RESOLVE_RENDERER_IDENTITY__!({
              logicalLabel: windowLabel,
              hostLabel: windowLabel,
              navigationGeneration: 7,
            }),
          0,
        );
      },
      {
        windowLabel: label,
        failures: options.failures ?? {},
        failureTexts: options.failureTexts ?? {},
        settings: options.settings ?? [],
        upgradeAcceptance: options.upgradeAcceptance ?? false,
        activationPhase: options.activationPhase ?? "active",
      },
    );
    return { page, calls, violations };
  }

  const readinessCommands = new Set([
    "report_window_interactive_ready",
    "secondary_window_interactive_ready",
    "report_runtime_projection_receiver_ready",
    "main_window_ready",
    "storage_ready",
  ]);
  const readinessOf = (calls: Array<[string, unknown]>) =>
    calls.map(([cmd]) => cmd).filter((cmd) => readinessCommands.has(cmd));

  it(
    "the main page boots under the policy, reports readiness and blocks a foreign script",
    async () => {
      // Developer mode shows the window's identity, read below.
      const { page, calls, violations } = await openPage("main", { settings: [["app.developerMode", true]] });
      const errors: string[] = [];
      page.on("pageerror", (error) => errors.push(String(error)));
      await page.goto(`${base}/`);
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      expect(errors).toEqual([]);
      expect(violations).toEqual([]);
      expect(readinessOf(calls)).toEqual(["storage_ready", "report_window_interactive_ready", "main_window_ready"]);
      expect(calls.find(([cmd]) => cmd === "report_window_interactive_ready")![1]).toEqual({ navigationGeneration: 7 });
      expect(await page.textContent('[data-field="label"]')).toBe("main");
      expect(await page.evaluate(() => document.documentElement.getAttribute("data-window-chrome-kind"))).toBe("main");
      expect(await page.evaluate(() => typeof (window as unknown as Record<string, unknown>).__showStartupFatal)).toBe(
        "function",
      );
      expect(await page.evaluate(() => "__initializeStableWindowShell" in window)).toBe(false);
      await page.screenshot({ path: join(shots, "main.png") });

      const ran = await page.evaluate(async () => {
        const script = document.createElement("script");
        script.textContent = "window.__foreignRan = true;";
        document.body.appendChild(script);
        await new Promise((done) => setTimeout(done, 50));
        return (window as unknown as Record<string, unknown>).__foreignRan === true;
      });
      expect(ran).toBe(false);
      await expect.poll(() => violations, { timeout: stepLimitMs }).toContain("script-src-elem");
      await page.close();
    },
    testLimitMs,
  );

  // The built scripts holding a text: a module's own words survive minification.
  async function builtScriptsHolding(text: string): Promise<string[]> {
    const out: string[] = [];
    for (const file of await listFiles(pages.outDir)) {
      if (file.endsWith(".js") && (await readFile(join(pages.outDir, file), "utf8")).includes(text)) out.push(file);
    }
    return out;
  }

  it(
    "the main page draws its first frame without the services' editor, the built-ins' scripts or the shortcuts, and loads each when it is needed",
    async () => {
      const editor = await builtScriptsHolding("cm-scroller");
      const builtinScripts = await builtScriptsHolding("__velquistManifest");
      const shortcuts = await builtScriptsHolding("a shortcut's notice was not shown");
      for (const files of [editor, builtinScripts, shortcuts]) expect(files.length).toBeGreaterThan(0);
      const { page, calls } = await openPage("main");
      // Each script the page asks for, and whether the window had said it was ready.
      const requested: Array<[string, boolean]> = [];
      page.on("request", (request) =>
        requested.push([new URL(request.url()).pathname, calls.some(([cmd]) => cmd === "main_window_ready")]),
      );
      const asked = (files: string[], beforeReady?: boolean) =>
        files.filter((file) => requested.some(([path, ready]) => path === file && (beforeReady !== true || !ready)));
      await page.goto(`${base}/`);
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      expect(asked([...editor, ...builtinScripts, ...shortcuts], true)).toEqual([]);
      // After the first frame, the shortcuts start; the Translate section edits services.
      await expect.poll(() => asked(shortcuts), { timeout: stepLimitMs }).toEqual(shortcuts);
      await page.click('nav [data-section="translate"]');
      await page.locator('textarea[name="text"]').waitFor({ timeout: stepLimitMs });
      await expect
        .poll(() => asked([...editor, ...builtinScripts]), { timeout: stepLimitMs })
        .toEqual([...editor, ...builtinScripts]);
      await page.close();
    },
    testLimitMs,
  );

  // No horizontal scroll bar: nothing on the page is wider than its window or its section.
  // The names of the fields and buttons whose box reaches past the window's right
  // edge, and of the selects too narrow for the text of their chosen option.
  const cutOffFields = (page: Page) =>
    page.evaluate(() => {
      const measure = document.createElement("canvas").getContext("2d")!;
      const textTooWide = (element: Element) => {
        if (!(element instanceof HTMLSelectElement) || element.selectedIndex < 0) return false;
        const style = getComputedStyle(element);
        measure.font = style.font;
        const room = element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 16;
        return measure.measureText(element.options[element.selectedIndex]!.text).width > room;
      };
      return [...document.querySelectorAll("main select, main textarea, main button")]
        .filter(
          (element) =>
            element.getBoundingClientRect().right > document.documentElement.clientWidth + 0.5 || textTooWide(element),
        )
        .map((element) => element.getAttribute("name") ?? element.getAttribute("data-action") ?? element.tagName);
    });
  const overflowsSideways = (page: Page) =>
    page.evaluate(() => {
      const main = document.querySelector("main");
      return (
        document.documentElement.scrollWidth > document.documentElement.clientWidth ||
        (main !== null && main.scrollWidth > main.clientWidth)
      );
    });

  it(
    "the home page, Settings and the panel show no diagnostics outside developer mode, in English and Chinese",
    async () => {
      const cases = [
        {
          language: "en",
          home: "Home",
          settings: "Settings",
          panel: "Translation",
          developerMode: "Developer mode",
          notices: "Notifications",
        },
        {
          language: "zh-Hans",
          home: "首页",
          settings: "设置",
          panel: "翻译",
          developerMode: "开发者模式",
          notices: "通知",
        },
      ];
      for (const entry of cases) {
        const settings: Array<[string, unknown]> = [["app.language", entry.language]];
        const { page } = await openPage("main", { settings });
        await page.goto(`${base}/`);
        await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
        await page.waitForSelector(`h1:text("${entry.home}")`, { timeout: stepLimitMs });
        expect(await page.locator('textarea[name="text"]').count()).toBe(1);
        expect(await page.locator('[data-testid="window-identity"], [data-store]').count()).toBe(0);
        // A screen reader hears the notices' region named in the page's language, with its shortcut.
        expect(await page.locator("section[aria-live]").getAttribute("aria-label")).toBe(`${entry.notices} alt+T`);
        expect(await overflowsSideways(page)).toBe(false);
        await expect.poll(() => cutOffFields(page), { timeout: stepLimitMs }).toEqual([]);
        await page.screenshot({ path: join(shots, `home-${entry.language}.png`) });
        // Narrow, the front page's fields stack and every one stays whole inside the window.
        await page.setViewportSize({ width: 560, height: 720 });
        await expect.poll(() => cutOffFields(page), { timeout: stepLimitMs }).toEqual([]);
        expect(await overflowsSideways(page)).toBe(false);
        await page.screenshot({ path: join(shots, `home-narrow-${entry.language}.png`) });
        await page.setViewportSize({ width: 1024, height: 720 });

        await page.click('nav [data-section="settings"]');
        await page.waitForSelector(`h1:text("${entry.settings}")`, { timeout: stepLimitMs });
        await page.waitForSelector(`label:text("${entry.developerMode}")`, { timeout: stepLimitMs });
        expect(await page.locator('[data-field="stored-settings"], [data-store]').count()).toBe(0);
        expect(await page.locator('select[name="themeMode"]').inputValue()).toBe("system");
        expect(await page.locator('select[name="colorTheme"]').inputValue()).toBe("blue");
        expect(await page.locator('input[name="windowBackgroundOpacity"]').inputValue()).toBe("100");
        // The translation and history keys' forms, at their defaults.
        expect(await page.locator('select[name="defaultTargetLang"]').inputValue()).toBe("en");
        expect(await page.locator('select[name="alternateTargetLang"]').inputValue()).toBe("zh");
        expect(await page.locator('select[name="historyRetention"]').inputValue()).toBe("unlimited");
        expect(await page.locator('input[name="historyMaxEntries"]').count()).toBe(0);
        for (const history of ["ocrHistory", "workflowHistory"]) {
          expect(await page.locator(`select[name="${history}Retention"]`).inputValue()).toBe("unlimited");
          expect(await page.locator(`input[name="${history}MaxEntries"]`).count()).toBe(0);
        }
        expect(await page.locator('input[name="autoSaveMaxLength"]').inputValue()).toBe("80");
        expect(await overflowsSideways(page)).toBe(false);
        // Tall enough for every card: the section scrolls inside the window.
        await page.setViewportSize({ width: 1024, height: 1500 });
        await page.screenshot({ path: join(shots, `settings-${entry.language}.png`) });
        await page.close();

        const panel = await openPage("translation", { settings });
        await panel.page.goto(`${base}/translation`);
        await panel.page.waitForSelector(`h1:text("${entry.panel}")`, { timeout: stepLimitMs });
        await panel.page.waitForSelector('[data-page="translation"][data-readiness="surface-ready"]', {
          timeout: stepLimitMs,
        });
        expect(await panel.page.locator('[data-testid="window-identity"]').count()).toBe(0);
        await panel.page.screenshot({ path: join(shots, `panel-${entry.language}.png`) });
        await panel.page.close();
      }
    },
    testLimitMs,
  );

  it(
    "an error nothing caught after the first mount shows one notice, and a pop-up's first placement holds against nudges",
    async () => {
      const { page, calls } = await openPage("main");
      await page.goto(`${base}/`);
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      expect(calls.some(([cmd]) => cmd === "get_windows_backdrop_mode")).toBe(true);
      await page.evaluate(() => {
        setTimeout(() => {
          throw new Error("a handler broke");
        }, 0);
        void Promise.reject(new Error("a promise nobody awaited"));
      });
      const notice = page.locator("[data-sonner-toast]", { hasText: "Something went wrong in this window." });
      await notice.first().waitFor({ timeout: stepLimitMs });
      await page.waitForTimeout(300);
      expect(await notice.count()).toBe(1);
      expect(await notice.first().textContent()).toContain("If it keeps happening, restart Vel Quist.");
      expect(await notice.first().textContent()).not.toContain("APP_RUNTIME_FAILURE");
      await page.screenshot({ path: join(shots, "runtime-failure-notice.png") });
      const failures = calls.filter(
        ([cmd, args]) =>
          cmd === "plugin:log|log" && String((args as { message?: string }).message).includes("[app.renderer.failed]"),
      );
      expect(failures.length).toBe(2);

      // The nudge has to come within the lock's 200 ms of the first placement; a
      // loaded machine can stretch the page's timers past that, and then the
      // round says nothing and a new pop-up tries again.
      const placements = await page.evaluate(async () => {
        const settle = () => new Promise((done) => setTimeout(done, 20));
        let seen: string[] = [];
        for (let round = 0; round < 20; round += 1) {
          const wrapper = document.createElement("div");
          wrapper.setAttribute("data-radix-popper-content-wrapper", "");
          wrapper.style.transform = "translate(0px, -200%)";
          document.body.append(wrapper);
          seen = [];
          const at: number[] = [];
          for (const transform of ["translate(120px, 80px)", "translate(122px, 83px)", "translate(160px, 80px)"]) {
            await settle();
            wrapper.style.transform = transform;
            at.push(performance.now());
            await settle();
            seen.push(wrapper.style.transform);
          }
          await new Promise((done) => setTimeout(done, 250));
          wrapper.style.transform = "translate(161px, 81px)";
          await settle();
          seen.push(wrapper.style.transform);
          wrapper.remove();
          if (at[1]! - at[0]! < 150) break;
        }
        return seen;
      });
      expect(placements).toEqual([
        "translate(120px, 80px)",
        "translate(120px, 80px)",
        "translate(160px, 80px)",
        "translate(161px, 81px)",
      ]);
      await page.close();
    },
    testLimitMs,
  );

  it(
    "the text and languages typed on the home page are still there after another section, and in the Translate section",
    async () => {
      const { page } = await openPage("main");
      await page.goto(`${base}/`);
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      await page.locator('textarea[name="text"]').fill("Good morning");
      await page.locator('select[name="target"]').selectOption("ja");
      for (const [away, back] of [
        ["settings", "overview"],
        ["history", "translate"],
        ["library", "overview"],
      ] as const) {
        await page.click(`nav [data-section="${away}"]`);
        await page.locator('textarea[name="text"]').waitFor({ state: "detached", timeout: stepLimitMs });
        await page.click(`nav [data-section="${back}"]`);
        expect(await page.locator('textarea[name="text"]').inputValue(), back).toBe("Good morning");
        expect(await page.locator('select[name="target"]').inputValue(), back).toBe("ja");
      }
      await page.close();
    },
    testLimitMs,
  );

  it(
    "the home page and Translate start at the default target language, and follow a new one set in Settings until the user picks another",
    async () => {
      const { page } = await openPage("main", { settings: [["translation.defaultTargetLang", "de"]] });
      await page.goto(`${base}/`);
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      expect(await page.locator('select[name="target"]').inputValue()).toBe("de");
      await page.click('nav [data-section="settings"]');
      await page.locator('select[name="defaultTargetLang"]').selectOption("fr");
      await page.click('nav [data-section="translate"]');
      await expect.poll(() => page.locator('select[name="target"]').inputValue(), { timeout: stepLimitMs }).toBe("fr");
      // A target the user picked stays when the default changes.
      await page.locator('select[name="target"]').selectOption("ja");
      await page.click('nav [data-section="settings"]');
      await page.locator('select[name="defaultTargetLang"]').selectOption("ko");
      await expect
        .poll(() => page.locator('select[name="defaultTargetLang"]').inputValue(), { timeout: stepLimitMs })
        .toBe("ko");
      await page.locator('select[name="historyRetention"]').selectOption("limited");
      await expect
        .poll(() => page.locator('input[name="historyMaxEntries"]').inputValue(), { timeout: stepLimitMs })
        .toBe("1000");
      // OCR and workflow history are kept the same way, each with its own count.
      for (const [history, count] of [
        ["ocrHistory", "100"],
        ["workflowHistory", "1000"],
      ] as const) {
        await page.locator(`select[name="${history}Retention"]`).selectOption("limited");
        await expect
          .poll(() => page.locator(`input[name="${history}MaxEntries"]`).inputValue(), { timeout: stepLimitMs })
          .toBe(count);
      }
      await page.locator('input[name="ocrHistoryMaxEntries"]').fill("12");
      // The translation history can keep nothing, and then asks for no count.
      const keepOptions = (history: string) =>
        page
          .locator(`select[name="${history}Retention"] option`)
          .evaluateAll((options) => options.map((option) => [(option as HTMLOptionElement).value, option.textContent]));
      expect(await keepOptions("history")).toEqual([
        ["unlimited", "Every translation"],
        ["limited", "Only the latest translations"],
        ["none", "No translations"],
      ]);
      expect(await keepOptions("ocrHistory")).toEqual([
        ["unlimited", "Every capture"],
        ["limited", "Only the latest captures"],
        ["none", "No captures"],
      ]);
      expect(await keepOptions("workflowHistory")).toEqual([
        ["unlimited", "Every run"],
        ["limited", "Only the latest runs"],
      ]);
      await page.locator('select[name="historyRetention"]').selectOption("none");
      await expect
        .poll(() => page.locator('input[name="historyMaxEntries"]').count(), { timeout: stepLimitMs })
        .toBe(0);
      await page.click('nav [data-section="translate"]');
      expect(await page.locator('select[name="target"]').inputValue()).toBe("ja");
      // What was stored is what the form shows again.
      await page.click('nav [data-section="settings"]');
      await expect
        .poll(() => page.locator('input[name="ocrHistoryMaxEntries"]').inputValue(), { timeout: stepLimitMs })
        .toBe("12");
      expect(await page.locator('select[name="workflowHistoryRetention"]').inputValue()).toBe("limited");
      expect(await page.locator('select[name="historyRetention"]').inputValue()).toBe("none");
      expect(await page.locator('input[name="historyMaxEntries"]').count()).toBe(0);
      // A count the field does not take is named under it, and what is stored stays.
      const autoSaveMaxLength = page.locator('input[name="autoSaveMaxLength"]');
      await autoSaveMaxLength.fill("-5");
      await autoSaveMaxLength.press("Tab");
      await expect
        .poll(() => page.locator('[data-field="autoSaveMaxLength-refused"]').textContent(), { timeout: stepLimitMs })
        .toBe("Not saved: enter a whole number from 1 to 1000.");
      expect(await autoSaveMaxLength.inputValue()).toBe("80");
      await page.locator('[data-field="autoSaveMaxLength-refused"]').scrollIntoViewIfNeeded();
      await page.screenshot({ path: join(shots, "settings-refused-count.png") });
      await autoSaveMaxLength.fill("120");
      expect(await page.locator('[data-field="autoSaveMaxLength-refused"]').count()).toBe(0);
      await page.close();
    },
    testLimitMs,
  );

  it(
    "developer mode shows the diagnostics, and Settings dumps no stored value even in developer mode",
    async () => {
      const long = "x".repeat(600);
      const { page } = await openPage("main", {
        settings: [
          ["app.developerMode", true],
          ["capsule.config", { note: long, nested: { deeper: [long, long] } }],
        ],
      });
      await page.goto(`${base}/`);
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      await page.waitForSelector('[data-testid="window-identity"]', { timeout: stepLimitMs });
      expect(await page.locator("[data-store]").count()).toBeGreaterThan(0);
      await page.screenshot({ path: join(shots, "home-developer.png") });
      await page.click('nav [data-section="settings"]');
      await page.waitForSelector('[data-page="home"] [data-store]', { timeout: stepLimitMs });
      expect(await page.locator('[data-field="stored-settings"]').count()).toBe(0);
      expect(await page.content()).not.toContain(long);
      expect(await overflowsSideways(page)).toBe(false);
      await page.screenshot({ path: join(shots, "settings-developer.png"), fullPage: true });
      await page.close();
    },
    testLimitMs,
  );

  it(
    "the secondary and light pages speak the window's language",
    async () => {
      const pages = [
        { label: "translation", url: "/translation", heading: { en: "Translation", ja: "翻訳" } },
        { label: "ocr", url: "/ocr", heading: { en: "OCR result", ja: "OCR の結果" } },
        // The capsule is one row of actions, without a heading.
        {
          label: "capsule",
          url: "/main-light.html?w=capsule",
          heading: { en: "Translate", ja: "翻訳" },
          selector: '[data-action="capsule-translate"]',
        },
      ];
      for (const entry of pages) {
        for (const locale of ["en", "ja"] as const) {
          const { page } = await openPage(entry.label, { locale: locale === "ja" ? "ja-JP" : "en-US" });
          await page.goto(`${base}${entry.url}`);
          await page.waitForSelector(
            `${"selector" in entry ? entry.selector : "h1"}:text("${entry.heading[locale]}")`,
            { timeout: stepLimitMs },
          );
          await page.screenshot({ path: join(shots, `${entry.label}-${locale}.png`) });
          await page.close();
        }
      }
      // The region translation toolbar without a generation never connects
      // and stays an empty, transparent surface until a snapshot arrives.
      for (const url of [
        "/main-light.html?w=region-translation-toolbar",
        "/main-light.html?w=region-translation-toolbar&generation=0",
      ]) {
        const { page, calls } = await openPage("region-translation-toolbar");
        await page.goto(`${base}${url}`);
        await page.waitForSelector('[data-page="toolbar"]', { state: "attached", timeout: stepLimitMs });
        expect(await page.locator('[data-page="toolbar"]').innerText()).toBe("");
        expect(calls.map(([cmd]) => cmd)).not.toContain("report_region_translation_toolbar_ready");
        await page.close();
      }
    },
    testLimitMs,
  );

  it(
    "the OCR page shows a drop's or a pick's images and gives back those a later one replaced",
    async () => {
      const { page, calls, violations } = await openPage("ocr");
      await page.goto(`${base}/ocr`);
      await page.waitForSelector('[data-page="ocr"] [data-action="ocr-open-images"]', { timeout: stepLimitMs });
      const handle = (n: number) => ({
        kind: "managed-image",
        assetId: `00000000-0000-4000-8000-00000000000${n}`,
        leaseId: `11111111-1111-4111-8111-11111111111${n}`,
        width: 2,
        height: 2,
        mimeType: "image/png",
        byteSize: 75,
      });
      await expect
        .poll(() => deliver(page, "ocr-managed-image-drop", { images: [handle(1), handle(2)], rejectedCount: 1 }), {
          timeout: stepLimitMs,
        })
        .toBeGreaterThan(0);
      await page.waitForSelector('[data-field="ocr-dropped-images"] li:nth-child(2) img', { timeout: stepLimitMs });
      expect(await page.textContent('[data-field="ocr-dropped-rejected"]')).toBe(
        "1 file could not be opened as an image.",
      );
      await page.screenshot({ path: join(shots, "ocr-dropped.png") });
      await deliver(page, "ocr-managed-image-drop", { images: [handle(3)], rejectedCount: 0 });
      await expect
        .poll(() => page.locator('[data-field="ocr-dropped-images"] li').count(), { timeout: stepLimitMs })
        .toBe(1);
      const released = () =>
        calls
          .filter(([cmd]) => cmd === "release_managed_image")
          .map(([, args]) => (args as { handle: { assetId: string } }).handle.assetId);
      await expect.poll(released, { timeout: stepLimitMs }).toEqual([handle(1).assetId, handle(2).assetId]);
      // A pick in the open-file dialog takes the drop's place the same way.
      await page.click('[data-action="ocr-open-images"]');
      await page.waitForSelector('[data-asset-id="00000000-0000-4000-8000-000000000009"] img', {
        timeout: stepLimitMs,
      });
      expect(calls.filter(([cmd]) => cmd === "select_managed_images")).toHaveLength(1);
      await expect
        .poll(released, { timeout: stepLimitMs })
        .toEqual([handle(1).assetId, handle(2).assetId, handle(3).assetId]);
      expect(await page.locator('[data-field="ocr-dropped-rejected"]').count()).toBe(0);
      expect(violations).toEqual([]);
      await page.close();
    },
    testLimitMs,
  );

  it(
    "the light window page the query names is the capsule, and it reports ready",
    async () => {
      const { page, calls, violations } = await openPage("capsule");
      await page.goto(`${base}/main-light.html?w=capsule`);
      await page.waitForSelector('[data-page="capsule"] [data-field="capsule-text"]:text("Select some text first.")', {
        timeout: stepLimitMs,
      });
      await expect
        .poll(() => readinessOf(calls), { timeout: stepLimitMs })
        .toEqual(["report_window_interactive_ready", "secondary_window_interactive_ready"]);
      expect(violations).toEqual([]);
      await page.close();
    },
    testLimitMs,
  );

  const deliver = (page: Page, event: string, payload: unknown) =>
    page.evaluate(
      ({ event, payload }) => {
        const handlers =
          (window as unknown as { __testHandlers?: Record<string, Array<(message: unknown) => void>> })
            .__testHandlers?.[event] ?? [];
        for (const handler of handlers) handler({ event, id: 1, payload });
        return handlers.length;
      },
      { event, payload },
    );
  const capsuleTrigger = {
    diagnostic_id: "d-7",
    trigger: "double-click",
    cursor: { x: 400, y: 300 },
    monitor: { x: 0, y: 0, width: 1280, height: 760 },
    dpi_scale: 1,
    selection: { text: "brown" },
    mouse_seq: 12,
    source_process: "notes.exe",
    source_is_light_window: false,
  };

  it(
    "the capsule takes a trigger: its text drawn, the window revealed beside the pointer guarded and without the focus",
    async () => {
      const { page, calls } = await openPage("capsule");
      await page.goto(`${base}/main-light.html?w=capsule`);
      await page.waitForSelector('[data-page="capsule"] [data-field="capsule-text"]');
      await expect.poll(() => deliver(page, "capsule-trigger", capsuleTrigger), { timeout: stepLimitMs }).toBe(1);
      await page.waitForSelector('[data-field="capsule-text"]:text("brown")');
      await expect
        .poll(() => calls.filter(([cmd]) => cmd === "emit:capsule-trigger:processed").map(([, payload]) => payload), {
          timeout: stepLimitMs,
        })
        .toEqual([
          { diagnosticId: "d-7", outcome: "shown", stage: "native-reveal", presentation: "capsule", revealed: true },
        ]);
      const drawn = (await page.locator('[data-surface="capsule"]').boundingBox())!;
      const reveal = calls.find(
        ([cmd]) => cmd === "position_and_reveal_light_window_if_lifecycle_current",
      )![1] as Record<string, number | string | boolean>;
      expect(reveal).toMatchObject({
        label: "capsule",
        expectedVersion: 1,
        expectedIntent: "hide",
        requiresKeyboardFocus: false,
        revealIntent: "passive_selection",
        width: Math.ceil(drawn.width),
        height: Math.ceil(drawn.height),
        y: 314,
      });
      expect(reveal.x).toBe(Math.round(400 - Math.ceil(drawn.width) / 2));
      // The capsule's look: no native material, the page draws its own.
      expect(calls.find(([cmd]) => cmd === "set_light_window_host_visual_state")![1]).toEqual({
        materialEnabled: false,
        shadowEnabled: false,
      });
      await page.locator('[data-surface="capsule"]').screenshot({ path: join(shots, "capsule-surface.png") });
      // The main window puts it away again.
      const hidden = () => calls.filter(([cmd]) => cmd === "hide_window_if_lifecycle_current").length;
      const hiddenBefore = hidden();
      await deliver(page, "command-bus", {
        id: "capsule.hide",
        args: { reason: "translation-taken" },
        sender: "main",
        senderProof: "proof",
        target: "capsule",
        requestId: "hide-1",
      });
      await expect.poll(hidden, { timeout: stepLimitMs }).toBe(hiddenBefore + 1);
      await page.close();
    },
    testLimitMs,
  );

  it(
    "a capsule without its storage shows the notice on a trigger and ends it as failed content",
    async () => {
      const { page, calls } = await openPage("capsule", { failures: { client_kv_store_initialize: 99 } });
      await page.goto(`${base}/main-light.html?w=capsule`);
      await page.waitForSelector("[data-capsule-bootstrap-failure]");
      await expect
        .poll(() => calls.some(([cmd]) => cmd === "make_webview_transparent"), { timeout: stepLimitMs })
        .toBe(true);
      await expect.poll(() => deliver(page, "capsule-trigger", capsuleTrigger), { timeout: stepLimitMs }).toBe(1);
      await expect
        .poll(() => calls.filter(([cmd]) => cmd === "emit:capsule-trigger:processed").map(([, payload]) => payload), {
          timeout: stepLimitMs,
        })
        .toEqual([
          {
            diagnosticId: "d-7",
            outcome: "failed",
            stage: "content",
            presentation: "capsule",
            revealed: true,
            reason: "critical-storage-unavailable",
          },
        ]);
      expect(await page.textContent("[data-capsule-bootstrap-failure]")).toContain(
        "The capsule could not open its storage",
      );
      for (const action of ["copy-cause", "open-main", "retry-bootstrap"])
        expect(await page.locator(`[data-action="${action}"]`).count(), action).toBe(1);
      await page.click('[data-action="open-main"]');
      await expect
        .poll(() => calls.find(([cmd]) => cmd === "show_main_window")?.[1], { timeout: stepLimitMs })
        .toEqual({ intent: "in_app_action" });
      await page
        .locator("[data-capsule-bootstrap-failure]")
        .screenshot({ path: join(shots, "capsule-storage-notice.png") });
      await page.close();
    },
    testLimitMs,
  );

  it(
    "the main window's tooltip and notice show in the capsule window, each revealed at its place",
    async () => {
      const { page, calls } = await openPage("capsule");
      await page.goto(`${base}/main-light.html?w=capsule`);
      await page.waitForSelector('[data-page="capsule"] [data-field="capsule-text"]');
      const ask = (id: string, args: unknown, requestId: string) =>
        deliver(page, "command-bus", { id, args, sender: "main", senderProof: "proof", target: "capsule", requestId });
      const reveals = () =>
        calls
          .filter(([cmd]) => cmd === "position_and_reveal_light_window_if_lifecycle_current")
          .map(([, args]) => args as Record<string, number>);
      await expect
        .poll(() => ask("capsule.tooltip.show", { text: "Vel Quist: 3 translations today", x: 600, y: 400 }, "r-1"), {
          timeout: stepLimitMs,
        })
        .toBeGreaterThan(0);
      await page.waitForSelector(
        '[data-surface="tooltip"] [data-field="tooltip-text"]:text("Vel Quist: 3 translations today")',
      );
      await expect.poll(() => reveals().length, { timeout: stepLimitMs }).toBe(1);
      // Beside the anchor, to its right, vertically centred.
      const tooltip = (await page.locator('[data-surface="tooltip"]').boundingBox())!;
      expect(reveals()[0]).toMatchObject({
        x: 614,
        y: Math.round(400 - Math.ceil(tooltip.height) / 2),
        width: Math.ceil(tooltip.width),
      });
      await page.locator('[data-surface="tooltip"]').screenshot({ path: join(shots, "tooltip-surface.png") });

      // A notice does not push a tooltip away; once the tooltip is put away it shows.
      await ask("capsule.tooltip.hide", {}, "r-2");
      await expect
        .poll(() => calls.some(([cmd]) => cmd === "hide_window_if_lifecycle_current"), { timeout: stepLimitMs })
        .toBe(true);
      await ask("capsule.toast.show", { message: "Translation copied" }, "r-3");
      await page.waitForSelector('[data-surface="toast"] [data-field="toast-message"]:text("Translation copied")');
      await expect.poll(() => reveals().length, { timeout: stepLimitMs }).toBe(2);
      const toast = (await page.locator('[data-surface="toast"]').boundingBox())!;
      // Centred at the bottom of the work area the cursor's monitor gave.
      expect(reveals()[1]).toMatchObject({
        width: Math.ceil(toast.width),
        height: Math.ceil(toast.height),
        y: 800 - 32 - Math.ceil(toast.height),
      });
      await page.locator('[data-surface="toast"]').screenshot({ path: join(shots, "toast-surface.png") });
      await page.close();
    },
    testLimitMs,
  );

  it(
    "under upgrade acceptance the main page reports each storage owner it opened, and a store that stays closed ends the run with its diagnostics",
    async () => {
      const progress = (calls: Array<[string, unknown]>) =>
        calls
          .filter(([cmd]) => cmd === "upgrade_acceptance_startup_progress")
          .map(([, args]) => (args as { owner: string }).owner);
      const opened = await openPage("main", { upgradeAcceptance: true });
      await opened.page.goto(`${base}/`);
      await opened.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      expect(progress(opened.calls)).toEqual([
        "sqlite",
        "settings",
        "local",
        "instances",
        "capabilityInstances",
        "credentials",
      ]);
      expect(opened.calls.some(([cmd]) => cmd === "upgrade_acceptance_startup_failed")).toBe(false);
      await opened.page.close();

      const failing = await openPage("main", { upgradeAcceptance: true, failures: { client_kv_store_initialize: 99 } });
      await failing.page.goto(`${base}/`);
      await expect
        .poll(() => failing.calls.find(([cmd]) => cmd === "upgrade_acceptance_startup_failed")?.[1], {
          timeout: stepLimitMs,
        })
        .toEqual({
          failureCode: "upgrade_acceptance_storage_initialization_failed",
          detail: expect.stringMatching(/\nowner=settings$/),
        });
      expect(progress(failing.calls)).toEqual(["sqlite"]);
      // Nobody is there to press the storage screen's retry.
      expect(await failing.page.locator("[data-startup-retry]").count()).toBe(0);
      await failing.page.close();

      // Outside upgrade acceptance nothing is reported.
      const plain = await openPage("main");
      await plain.page.goto(`${base}/`);
      await plain.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      expect(progress(plain.calls)).toEqual([]);
      await plain.page.close();
    },
    testLimitMs,
  );

  it(
    "a module that fails during boot ends on the pre-mount screen, reported natively",
    async () => {
      const { page, calls } = await openPage("main", { failures: { upgrade_acceptance_active: 1 } });
      await page.goto(`${base}/`);
      await page.waitForSelector("[data-pre-mount-fatal]", { timeout: stepLimitMs });
      expect(await page.textContent("[data-pre-mount-fatal] h1")).toBe("Vel Quist couldn\u2019t start");
      expect(await page.textContent("[data-startup-diagnostics]")).toMatch(
        /upgrade_acceptance_active failed in the test\nstage=renderer_entry$/,
      );
      expect(await page.getAttribute("#stable-window-shell", "data-window-surface")).toBe("failure");
      await expect
        .poll(() => calls.map(([cmd]) => cmd), { timeout: stepLimitMs })
        .toEqual(
          expect.arrayContaining([
            "report_window_interactive_ready",
            "application_action_startup_failed",
            "show_main_window",
          ]),
        );
      expect(calls.find(([cmd]) => cmd === "show_main_window")![1]).toEqual({ intent: "startup" });
      await page.screenshot({ path: join(shots, "pre-mount.png") });
      // Its support link goes to the opener, which hands it to the default browser.
      await page.click('[data-pre-mount-fatal] button:text("Report problem")');
      await expect
        .poll(() => calls.filter(([cmd]) => cmd === "plugin:opener|open_url"), { timeout: stepLimitMs })
        .toEqual([["plugin:opener|open_url", { url: "https://velquist.app/support?source=desktop-crash" }]]);
      await page.close();
    },
    testLimitMs,
  );

  it(
    "a main page that finds the run mode not yet activated natively ends on the pre-mount screen",
    async () => {
      const { page, calls } = await openPage("main", { activationPhase: "preactivation" });
      await page.goto(`${base}/`);
      await page.waitForSelector("[data-pre-mount-fatal]", { timeout: stepLimitMs });
      expect(await page.textContent("[data-startup-diagnostics]")).toMatch(
        /Windows product runtime reached the renderer before native activation\nstage=renderer_entry$/,
      );
      expect(calls.map(([cmd]) => cmd)).not.toContain("client_sqlite_load_client_db");
      await page.screenshot({ path: join(shots, "pre-mount-run-mode.png") });
      await page.close();
    },
    testLimitMs,
  );

  it(
    "a store that fails to open waits on the storage screen until a retry opens it",
    async () => {
      const { page, calls } = await openPage("main", { failures: { client_kv_store_initialize: 1 } });
      await page.goto(`${base}/`);
      await page.waitForSelector("[data-startup-fatal]", { timeout: stepLimitMs });
      expect(await page.textContent("[data-startup-fatal] h1")).toBe("Local data can\u2019t be opened right now");
      // The local store opens first, before the run mode's activation check.
      expect(await page.textContent("[data-startup-diagnostics]")).toMatch(/\nowner=local$/);
      expect(readinessOf(calls)).toEqual(["report_window_interactive_ready"]);
      await page.screenshot({ path: join(shots, "storage.png") });
      await page.click("[data-startup-retry]");
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      expect(await page.$("[data-startup-fatal]")).toBeNull();
      expect(await page.getAttribute("#stable-window-shell", "data-window-surface")).toBeNull();
      expect(readinessOf(calls)).toEqual([
        "report_window_interactive_ready",
        "storage_ready",
        "report_window_interactive_ready",
        "main_window_ready",
      ]);
      await page.close();
    },
    testLimitMs,
  );

  it.each([
    {
      locale: "en-US",
      colorScheme: "light" as const,
      shot: "storage-broken-en.png",
      message:
        "local.json in the data folder is damaged and can\u2019t be read. Set it aside to start with default settings (a copy is kept), or open the data folder to look at it.",
    },
    {
      locale: "zh-CN",
      colorScheme: "light" as const,
      shot: "storage-broken-zh.png",
      message:
        "数据文件夹中的 local.json 已损坏，无法读取。可以将其移到一旁并以默认设置启动（会保留一份副本），也可以打开数据文件夹查看。",
    },
    {
      locale: "en-US",
      colorScheme: "dark" as const,
      shot: "storage-broken-en-dark.png",
      message:
        "local.json in the data folder is damaged and can\u2019t be read. Set it aside to start with default settings (a copy is kept), or open the data folder to look at it.",
    },
    {
      locale: "zh-CN",
      colorScheme: "dark" as const,
      shot: "storage-broken-zh-dark.png",
      message:
        "数据文件夹中的 local.json 已损坏，无法读取。可以将其移到一旁并以默认设置启动（会保留一份副本），也可以打开数据文件夹查看。",
    },
  ])(
    "a store file that does not read is set aside from the storage screen with one press, which starts with defaults ($locale, $colorScheme)",
    async ({ locale, colorScheme, shot, message }) => {
      const { page, calls } = await openPage("main", {
        locale,
        colorScheme,
        failures: { client_kv_store_initialize: 1 },
        failureTexts: {
          client_kv_store_initialize:
            "parse store local.json without changing the original file: syntax error while parsing object",
        },
      });
      await page.goto(`${base}/`);
      await page.waitForSelector("[data-startup-fatal]", { timeout: stepLimitMs });
      expect(await page.textContent("[data-startup-fatal] h1 + p")).toBe(message);
      // The folder first: the damaged file itself is shown there.
      await page.click("[data-startup-open-folder]");
      await expect
        .poll(() => calls.filter(([cmd]) => cmd === "plugin:opener|reveal_item_in_dir").map(([, args]) => args), {
          timeout: stepLimitMs,
        })
        .toEqual([{ paths: ["/home/person/.velquist/config/local.json"] }]);
      await page.screenshot({ path: join(shots, shot) });
      await page.click("[data-startup-set-aside]");
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
      expect(await page.$("[data-startup-fatal]")).toBeNull();
      expect(calls.filter(([cmd]) => cmd === "set_aside_client_store_file").map(([, args]) => args)).toEqual([
        { fileName: "local.json" },
      ]);
      await page.screenshot({ path: join(shots, shot.replace(".png", "-started.png")) });
      await page.close();
    },
    testLimitMs,
  );

  it(
    "the failure screen speaks the browser's language",
    async () => {
      const { page } = await openPage("main", { failures: { upgrade_acceptance_active: 1 }, locale: "zh-TW" });
      await page.goto(`${base}/`);
      await page.waitForSelector("[data-pre-mount-fatal]", { timeout: stepLimitMs });
      expect(await page.textContent("[data-pre-mount-fatal] h1")).toBe("Vel Quist 無法啟動");
      expect(await page.getAttribute("[data-pre-mount-fatal]", "lang")).toBe("zh-Hant");
      await page.close();
    },
    testLimitMs,
  );
});
