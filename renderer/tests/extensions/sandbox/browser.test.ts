// The sandbox worker as a module Web Worker in headless Chromium, built by the renderer's own
// Vite configuration and served under the program's script and worker policy.
import { existsSync } from "node:fs";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const chromium_path = "/usr/bin/chromium";
const renderer_root = resolve(import.meta.dirname, "../../..");
const types: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm" };
const page_path = "/tests/extensions/sandbox/browser/index.html";

describe.skipIf(!existsSync(chromium_path))("sandbox worker in Chromium", () => {
  let out_dir = "";
  let server: Server;
  let base = "";
  let browser: Browser;

  beforeAll(async () => {
    out_dir = await mkdtemp(join(tmpdir(), "velquist-sandbox-browser-"));
    await build({
      configFile: resolve(renderer_root, "vite.config.ts"),
      logLevel: "silent",
      build: { outDir: out_dir, emptyOutDir: true, rollupOptions: { input: { sandbox: resolve(import.meta.dirname, "browser/index.html") } } },
    });
    server = createServer(async (req, res) => {
      const path = new URL(req.url ?? "/", "http://page").pathname;
      try {
        const body = await readFile(join(out_dir, path));
        const headers: Record<string, string> = { "content-type": types[extname(path)] ?? "application/octet-stream" };
        if (path.endsWith(".html")) {
          headers["content-security-policy"] = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; worker-src 'self' blob:; object-src 'none'";
        }
        res.writeHead(200, headers);
        res.end(body);
      } catch {
        res.writeHead(404);
        res.end();
      }
    });
    await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
    const address = server.address();
    base = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
    browser = await chromium.launch({ executablePath: chromium_path, args: ["--no-sandbox"] });
  }, 120000);

  afterAll(async () => {
    await browser?.close();
    await new Promise<void>((done) => (server ? server.close(() => done()) : done()));
    if (out_dir) await rm(out_dir, { recursive: true, force: true });
  });

  it("emits the engine as /assets/emscripten-module-<hash>.wasm", async () => {
    const assets = await readdir(join(out_dir, "assets"));
    expect(assets.filter((name) => /^emscripten-module-[\w-]+\.wasm$/.test(name))).toHaveLength(1);
  });

  it("creates a VM in a module worker and answers a call under the policy", async () => {
    const page = await browser.newPage();
    const violations: string[] = [];
    page.on("console", (message) => {
      if (/Content Security Policy/i.test(message.text())) violations.push(message.text());
    });
    await page.goto(`${base}${page_path}`);
    await page.waitForFunction(() => /result|error/.test(document.getElementById("out")?.textContent ?? ""), undefined, { timeout: 30000 });
    const text = await page.locator("#out").textContent();
    if (process.env.VELQUIST_SCREENSHOT_DIR) await page.screenshot({ path: join(process.env.VELQUIST_SCREENSHOT_DIR, "sandbox-worker.png") });
    expect(text).toMatch(/^ready bundle=\d+\nresult "hello Chromium 32"$/);
    expect(violations).toEqual([]);
    await page.close();
  }, 60000);
});
