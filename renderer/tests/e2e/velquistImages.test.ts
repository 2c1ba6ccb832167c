// Images through the real program: managed images the page imports and gives
// back leave the program's temporary folder and its store as they were, and
// every failure carries an error id of one form. Site icons come from a
// loopback web server once, are stored, and a refused answer says why.
import { readdir } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { testLimitMs } from "./limits";
import { png } from "./pngImages";
import { canRunProgram, type RunningProgram, startVelquist } from "./velquistProgram";

type Outcome = { ok: true; value: unknown } | { ok: false; error: unknown };

// A native command called from the page through the shell's own bridge.
async function invoke(page: Page, command: string, args: Record<string, unknown> = {}): Promise<Outcome> {
  return page.evaluate(
    async ([name, payload]) => {
      const internals = (window as unknown as Record<string, { invoke(cmd: string, args: unknown): Promise<unknown> }>)
        .__VELQUIST_INTERNALS__;
      try {
        return { ok: true as const, value: await internals.invoke(name, payload) };
      } catch (error) {
        return { ok: false as const, error };
      }
    },
    [command, args] as const,
  );
}

function answerOf(outcome: Outcome): unknown {
  if (!outcome.ok) throw new Error(`the command failed: ${JSON.stringify(outcome.error)}`);
  return outcome.value;
}

const imageFolderName = "velquist-images-com_velquist";
const errorIdForm = /^op-[0-9a-f]{24}$/;

describe.skipIf(!canRunProgram)("images and site icons through the program", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;

  beforeAll(async () => {
    program = await startVelquist("velquist-images-", (stop) => (stopProgram = stop));
  }, testLimitMs);

  afterAll(() => stopProgram?.(), testLimitMs);

  const storeFiles = async () => (await readdir(join(program.tempFolder, imageFolderName)).catch(() => [])).length;

  // The page's own calls of the store, the way the clipboard and history
  // imports reach it: raw bytes in, a lease back, the lease given back.
  const importImage = (bytes: Buffer): Promise<Outcome> =>
    program.page.evaluate(async (base64) => {
      const internals = (window as unknown as Record<string, { invoke(cmd: string, args: unknown): Promise<unknown> }>)
        .__VELQUIST_INTERNALS__;
      const raw = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      try {
        return { ok: true as const, value: await internals.invoke("import_managed_image", raw) };
      } catch (error) {
        return { ok: false as const, error };
      }
    }, bytes.toString("base64"));

  it(
    "100 images imported and released leave the temporary folder and the store as they were",
    async () => {
      const before = await storeFiles();
      const handles: Array<Record<string, unknown>> = [];
      for (let i = 0; i < 100; i++) {
        const handle = answerOf(await importImage(png(12 + (i % 5), 9, [i * 2, 120, 255 - i * 2]))) as Record<
          string,
          unknown
        >;
        expect(handle).toMatchObject({ kind: "managed-image", width: 12 + (i % 5), height: 9, mimeType: "image/png" });
        handles.push(handle);
      }
      expect(new Set(handles.map((h) => h.assetId)).size).toBe(100);
      expect(await storeFiles()).toBe(before + 100);
      for (const handle of handles) {
        expect(answerOf(await invoke(program.page, "release_managed_image", { handle }))).toEqual({
          released: true,
          deleted: true,
        });
      }
      expect(await storeFiles()).toBe(before);
      // The store knows none of them any more, and says so with a well-formed error id.
      for (const handle of handles) {
        const read = await invoke(program.page, "read_managed_image", { handle });
        expect(read.ok).toBe(false);
        const error = (read as { error: Record<string, unknown> }).error;
        expect(error).toMatchObject({ code: "unknown_asset", stage: "read" });
        expect(error.diagnosticId).toMatch(errorIdForm);
      }
      const refused = await importImage(Buffer.from("GIF89a"));
      expect(refused.ok).toBe(false);
      const error = (refused as { error: Record<string, unknown> }).error;
      expect(error).toMatchObject({ code: "unsupported_format", stage: "register" });
      expect(error.diagnosticId).toMatch(errorIdForm);
      expect(await storeFiles()).toBe(before);
    },
    testLimitMs,
  );

  describe("site icons of a loopback server", () => {
    let server: Server;
    let origin = "";
    const hits = new Map<string, number>();
    const icon = png(16, 16, [10, 200, 30]);

    beforeAll(async () => {
      server = createServer((request, response) => {
        const path = request.url ?? "/";
        hits.set(path, (hits.get(path) ?? 0) + 1);
        if (path === "/favicon.png") {
          response.writeHead(200, { "Content-Type": "image/png" });
          response.end(icon);
        } else if (path === "/page.html") {
          response.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
          response.end("<!doctype html><title>a page</title>");
        } else if (path === "/huge.png") {
          response.writeHead(200, { "Content-Type": "image/png", "Content-Length": "600000" });
          response.end(Buffer.alloc(600_000));
        } else {
          response.writeHead(404);
          response.end();
        }
      });
      await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
      const address = server.address();
      origin = `http://127.0.0.1:${typeof address === "object" && address ? address.port : 0}`;
    });

    afterAll(() => new Promise<void>((done) => server.close(() => done())));

    const fetchIcon = async (url: string) => {
      const requestId = answerOf(await invoke(program.page, "site_icon_cache_prepare"));
      return invoke(program.page, "site_icon_cache_fetch", { requestId, url, timeoutMs: 4000 });
    };

    it(
      "fetches the icon once and stores it where the cache finds it",
      async () => {
        const url = `${origin}/favicon.png`;
        const result = answerOf(await fetchIcon(url)) as Record<string, unknown>;
        expect(result).toMatchObject({ byteSize: icon.length, contentType: "image/png", objectSuffix: "png" });
        expect(result.dataUrl).toBe(`data:image/png;base64,${icon.toString("base64")}`);
        const cacheKey = "a".repeat(64);
        const stored = answerOf(
          await invoke(program.page, "site_icon_cache_store", { cacheKey, dataUrl: result.dataUrl }),
        );
        expect(stored).toMatchObject({ byteSize: icon.length, objectSuffix: "png" });
        const exists = await invoke(program.page, "cache_object_exists", { object: { cacheKey, objectSuffix: "png" } });
        expect(exists).toEqual({ ok: true, value: true });
        expect(hits.get("/favicon.png")).toBe(1);
      },
      testLimitMs,
    );

    it(
      "refuses a page that is no image and an icon over the size limit, in the store's own words",
      async () => {
        const page = await fetchIcon(`${origin}/page.html`);
        expect(page).toEqual({ ok: false, error: { kind: "unsupportedContentType", content_type: "text/html" } });
        const huge = await fetchIcon(`${origin}/huge.png`);
        expect(huge).toEqual({ ok: false, error: { kind: "tooLarge", byte_size: 600_000, max_bytes: 524_288 } });
        const ftp = await fetchIcon("ftp://127.0.0.1/icon.png");
        expect(ftp).toEqual({
          ok: false,
          error: { kind: "invalidUrl", message: "site icon URL must be HTTP(S)", cause: null },
        });
      },
      testLimitMs,
    );
  });
});
