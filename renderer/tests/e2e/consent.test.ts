// Crash reporting and analytics only with consent, watched on the page's
// network: the main page built for production under its policy, the shell
// bridge stood in for, and a loopback stand-in for the three collection
// endpoints (build settings of this build only).
import { createHash } from "node:crypto";
import { existsSync } from "node:fs";
import { readFile, readdir } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { chromium, type Browser, type Page } from "playwright-core";
import { chromiumPath, serveBuiltPages, type BuiltPages } from "../support/builtPages";
import { stepLimitMs, testLimitMs } from "./limits";

const scriptHash = (text: string | Buffer) => `'sha256-${createHash("sha256").update(text).digest("base64")}'`;

async function listFiles(dir: string, prefix = ""): Promise<string[]> {
  const out: string[] = [];
  for (const entry of await readdir(dir, { withFileTypes: true })) {
    const rel = `${prefix}/${entry.name}`;
    if (entry.isDirectory()) out.push(...(await listFiles(join(dir, entry.name), rel)));
    else out.push(rel);
  }
  return out;
}

interface Received {
  method: string;
  path: string;
  body: string;
}

async function startCollector(): Promise<{ origin: string; received: Received[]; close(): Promise<void> }> {
  const received: Received[] = [];
  const server: Server = createServer((req, res) => {
    const chunks: Buffer[] = [];
    req.on("data", (chunk: Buffer) => chunks.push(chunk));
    req.on("end", () => {
      if (req.method !== "OPTIONS")
        received.push({
          method: req.method ?? "",
          path: req.url ?? "",
          body: Buffer.concat(chunks).toString("latin1"),
        });
      res.writeHead(200, {
        "access-control-allow-origin": "*",
        "access-control-allow-headers": "*",
        "access-control-allow-methods": "GET, POST, OPTIONS",
        "content-type": "application/json",
      });
      res.end("{}");
    });
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const address = server.address();
  const origin = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
  return { origin, received, close: () => new Promise<void>((done) => server.close(() => done())) };
}

const buildSettings = (origin: string) => ({
  VITE_VELQUIST_CRASH_REPORT_DSN: `${origin.replace("http://", "http://0123456789abcdef0123456789abcdef@")}/1`,
  VITE_VELQUIST_GA4_MEASUREMENT_ID: "G-TESTTEST01",
  VITE_VELQUIST_GA4_COLLECT_ENDPOINT: `${origin}/g/collect`,
  VITE_VELQUIST_POSTHOG_TOKEN: "phc_test0000000000000000000000000000000000000000",
  VITE_VELQUIST_POSTHOG_HOST: origin,
});

describe.skipIf(!existsSync(chromiumPath))("crash reports and analytics only with consent", () => {
  let pages: BuiltPages;
  let collector: Awaited<ReturnType<typeof startCollector>>;
  let browser: Browser;
  const sdkFiles = new Set<string>();

  beforeAll(async () => {
    collector = await startCollector();
    const settings = buildSettings(collector.origin);
    Object.assign(process.env, settings);
    const globalHashes: string[] = [];
    try {
      pages = await serveBuiltPages({
        name: "renderer-consent",
        indexFallback: true,
        policy: (_path, body) => {
          const inline = [...body.toString().matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => scriptHash(m[1]!));
          // As the program's policy: the configured collection origin may be reached, no script origin is added.
          return `default-src 'self'; style-src 'self' 'unsafe-inline'; connect-src 'self' ${collector.origin}; script-src 'self' ${[...globalHashes, ...inline].join(" ")}`;
        },
      });
    } finally {
      for (const key of Object.keys(settings)) delete process.env[key];
    }
    for (const file of await listFiles(pages.outDir)) {
      if (!file.endsWith(".js")) continue;
      const text = await readFile(join(pages.outDir, file));
      globalHashes.push(scriptHash(text));
      const code = text.toString();
      if (code.includes("sentry.javascript") || code.includes("posthog-js") || code.includes("__POSTHOG_INSTANCES__"))
        sdkFiles.add(file);
    }
    browser = await chromium.launch({ executablePath: chromiumPath, args: ["--no-sandbox"] });
  }, testLimitMs);

  afterAll(async () => {
    await browser?.close();
    await pages?.close();
    await collector?.close();
  }, testLimitMs);

  async function openMain(
    consent: boolean,
  ): Promise<{ page: Page; calls: Array<[string, unknown]>; requests: string[] }> {
    const context = await browser.newContext({ viewport: { width: 1024, height: 720 } });
    context.setDefaultTimeout(stepLimitMs);
    const page = await context.newPage();
    const calls: Array<[string, unknown]> = [];
    const requests: string[] = [];
    page.on("request", (request) => requests.push(request.url()));
    await page.exposeFunction("__testRecordCall", (cmd: string, args: unknown) => void calls.push([cmd, args]));
    await page.addInitScript((consentOn: boolean) => {
      let resolveIdentity: (value: unknown) => void = () => {};
      const identity = new Promise((done) => (resolveIdentity = done));
      Object.defineProperty(window, "__VELQUIST_RENDERER_IDENTITY__", { value: identity });
      Object.defineProperty(window, "__VELQUIST_WINDOW_CHROME__", {
        value: Object.freeze({ kind: "main", heightPx: 32, frameActions: [], nativeMaterialSurface: false }),
      });
      const record = window as unknown as Record<string, (...a: unknown[]) => Promise<void>>;
      const answer = (cmd: string, args: { navigationGeneration?: number }): unknown => {
        switch (cmd) {
          case "report_window_interactive_ready":
            return { windowLabel: "main", navigationGeneration: args.navigationGeneration };
          case "upgrade_acceptance_active":
            return false;
          case "plugin:app|version":
            return "0.8.0";
          case "client_sqlite_load_client_db":
            return "sqlite:test";
          case "client_kv_store_snapshot":
            return { revision: 0, entries: [] };
          case "client_kv_store_mutate":
            return { revision: 1 };
          case "get_observability_consent":
            return consentOn;
          case "windows_run_mode_snapshot":
            return {
              activationPhase: "active",
              channel: "direct",
              currentMode: "ordinary",
              preferredMode: "ordinary",
              recoveryFailure: null,
              transitionChild: false,
              transitionPreferenceMode: null,
              transitionInProgress: false,
            };
          case "get_runtime_log_filter":
            return { revision: 1, enabledLevels: ["error", "warn", "info", "debug", "trace"] };
          default:
            return null;
        }
      };
      Object.defineProperty(window, "__VELQUIST_INTERNALS__", {
        value: {
          invoke: async (cmd: string, args: { navigationGeneration?: number }) => {
            await record.__testRecordCall!(cmd, args);
            return answer(cmd, args);
          },
          listen: async () => async () => {},
          emit: async () => {},
        },
      });
      setTimeout(
        () => resolveIdentity(Object.freeze({ logicalLabel: "main", hostLabel: "main", navigationGeneration: 1 })),
        0,
      );
    }, consent);
    await page.goto(`${pages.base}/`);
    await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: stepLimitMs });
    return { page, calls, requests };
  }

  const checkpointWritten = (calls: Array<[string, unknown]>) =>
    calls.some(
      ([cmd, args]) =>
        cmd === "client_kv_store_mutate" && JSON.stringify(args).includes("local.updater.lastSeenVersion"),
    );

  it(
    "with consent off loads no reporting code and sends nothing, but keeps the version checkpoint",
    async () => {
      expect(sdkFiles.size, "the build has the SDK chunks to watch for").toBeGreaterThan(0);
      const before = collector.received.length;
      const { page, calls, requests } = await openMain(false);
      await expect.poll(() => checkpointWritten(calls), { timeout: stepLimitMs }).toBe(true);
      await page.evaluate(() =>
        setTimeout(() => {
          throw new Error("crash while consent is off");
        }, 0),
      );
      await page.evaluate(() => new Promise((done) => setTimeout(done, 50)));
      const pageOrigin = new URL(pages.base).origin;
      expect(requests.filter((url) => new URL(url).origin !== pageOrigin)).toEqual([]);
      expect(requests.map((url) => new URL(url).pathname).filter((path) => sdkFiles.has(path))).toEqual([]);
      expect(collector.received.length).toBe(before);
      await page.context().close();
    },
    testLimitMs,
  );

  it(
    "with consent on sends events to the configured collection endpoint only, crash reports scrubbed",
    async () => {
      const { page, requests } = await openMain(true);
      await expect
        .poll(
          () => collector.received.some((r) => r.path.startsWith("/g/collect") && r.path.includes("en=app_launch")),
          { timeout: stepLimitMs },
        )
        .toBe(true);
      await expect
        .poll(() => collector.received.some((r) => !r.path.startsWith("/g/collect") && !r.path.startsWith("/api/1/")), {
          timeout: stepLimitMs,
        })
        .toBe(true);
      // Turning to another section is a screen view of that section.
      await page.click('nav [data-section="settings"]');
      await expect
        .poll(
          () =>
            collector.received.some(
              (r) =>
                r.path.startsWith("/g/collect") && r.path.includes("en=screen_view") && r.path.includes("settings"),
            ),
          { timeout: stepLimitMs },
        )
        .toBe(true);
      await page.evaluate(() =>
        setTimeout(() => {
          throw new Error("cannot open /home/ana/secret-notes.txt");
        }, 0),
      );
      await expect
        .poll(() => collector.received.some((r) => r.path.startsWith("/api/1/envelope/")), { timeout: stepLimitMs })
        .toBe(true);
      const envelope = collector.received.find(
        (r) => r.path.startsWith("/api/1/envelope/") && r.body.includes('"exception"'),
      )!;
      expect(envelope.body).toContain("[redacted error value]");
      expect(envelope.body).not.toContain("/home/ana");
      expect(envelope.body).not.toContain("secret-notes");
      const pageOrigin = new URL(pages.base).origin;
      expect([
        ...new Set(requests.map((url) => new URL(url).origin).filter((origin) => origin !== pageOrigin)),
      ]).toEqual([collector.origin]);
      await page.context().close();
    },
    testLimitMs,
  );
});
