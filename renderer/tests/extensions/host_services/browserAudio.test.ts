// The browser audio adapters in headless Chromium: Web Audio plays a PCM
// stream to its end and an audio element plays WAV bytes or reports a failure.
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, resolve } from "node:path";
import { chromium, type Browser } from "playwright-core";
import { build } from "vite";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const chromium_path = "/usr/bin/chromium";
const renderer_root = resolve(import.meta.dirname, "../../..");
const types: Record<string, string> = { ".html": "text/html", ".js": "text/javascript" };
const page_path = "/tests/extensions/host_services/browser/index.html";

describe.skipIf(!existsSync(chromium_path))("browser audio in Chromium", () => {
  let out_dir = "";
  let server: Server;
  let base = "";
  let browser: Browser;

  beforeAll(async () => {
    out_dir = await mkdtemp(join(tmpdir(), "velquist-audio-browser-"));
    await build({
      configFile: resolve(renderer_root, "vite.config.ts"),
      logLevel: "silent",
      build: { outDir: out_dir, emptyOutDir: true, rollupOptions: { input: { audio: resolve(import.meta.dirname, "browser/index.html") } } },
    });
    server = createServer(async (req, res) => {
      const path = new URL(req.url ?? "/", "http://page").pathname;
      try {
        const body = await readFile(join(out_dir, path));
        const headers: Record<string, string> = { "content-type": types[extname(path)] ?? "application/octet-stream" };
        if (path.endsWith(".html")) headers["content-security-policy"] = "default-src 'self'; media-src 'self' blob:; object-src 'none'";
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
    browser = await chromium.launch({ executablePath: chromium_path, args: ["--no-sandbox", "--autoplay-policy=no-user-gesture-required"] });
  }, 120000);

  afterAll(async () => {
    await browser?.close();
    await new Promise<void>((done) => (server ? server.close(() => done()) : done()));
    if (out_dir) await rm(out_dir, { recursive: true, force: true });
  });

  it("plays a PCM stream and WAV bytes to their end and reports undecodable bytes", async () => {
    const page = await browser.newPage();
    await page.goto(`${base}${page_path}`);
    await page.waitForFunction(() => /broken|error/.test(document.getElementById("out")?.textContent ?? ""), undefined, { timeout: 30000 });
    if (process.env.VELQUIST_SCREENSHOT_DIR) await page.screenshot({ path: join(process.env.VELQUIST_SCREENSHOT_DIR, "host-audio.png") });
    expect(await page.locator("#out").textContent()).toBe(
      "pcm=true media=true\nstream played ms>=250: true\nbytes played\nbroken: MediaPlaybackError code=4",
    );
    await page.close();
  }, 60000);
});
