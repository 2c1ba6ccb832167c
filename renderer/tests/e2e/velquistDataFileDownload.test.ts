// A data file fetched from an address in the real program, as a person does
// in ECDICT's settings: the download is paused, the program is quit and
// started again, the paused download is resumed with a range request and
// completes into the field; another is cancelled and leaves no part file;
// ten redirects are followed and an eleventh is refused; one that announces
// two gigabytes is refused at the data file limit with nothing kept; one cut
// off by SIGKILL is found paused at the next start and cancelled there.
import { createHash } from "node:crypto";
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, describe, expect, it } from "vitest";
import { stepLimitMs, testLimitMs } from "./limits";
import { person } from "./person";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  screenshotFolder,
  startVelquist,
  type RunningProgram,
} from "./velquistProgram";

const ecdictId = "extension:official/velquist.ecdict";
const totalBytes = 1024 * 1024;
const firstPartBytes = 256 * 1024;
const body = Buffer.alloc(totalBytes);
for (let i = 0; i < totalBytes; i += 1) body[i] = (i * 31 + (i >> 9)) & 0xff;
const etag = `"${createHash("sha256").update(body).digest("hex").slice(0, 16)}"`;

// A file server on loopback: a first request gets the first quarter of the
// file and then nothing more (a connection that stalls), a range request
// validated by the entity tag gets the rest; /hop/N/ redirects N times.
function fileServer() {
  const seen: Array<{ path: string; headers: IncomingHttpHeaders }> = [];
  // The paths whose answer the client stopped taking before its end.
  const dropped: string[] = [];
  const server: Server = createServer((request, response) => {
    const path = request.url ?? "/";
    seen.push({ path, headers: request.headers });
    const hop = /^\/hop\/(\d+)\/(.+)$/.exec(path);
    if (hop) {
      const left = Number(hop[1]);
      if (left > 0) {
        response.writeHead(302, { Location: `/hop/${left - 1}/${hop[2]}` });
        response.end();
        return;
      }
      response.writeHead(200, { "Content-Length": 4096, ETag: etag });
      response.end(body.subarray(0, 4096));
      return;
    }
    if (path.startsWith("/huge/")) {
      // Two gigabytes announced, sent for as long as the client takes them.
      response.writeHead(200, { "Content-Length": 2_000_000_000, ETag: etag });
      const chunk = Buffer.alloc(64 * 1024, 0x7a);
      let open = true;
      request.socket.once("close", () => {
        open = false;
        dropped.push(path);
      });
      const pump = () => {
        while (open && response.write(chunk)) {}
      };
      response.on("drain", pump);
      pump();
      return;
    }
    const range = /^bytes=(\d+)-$/.exec(String(request.headers.range ?? ""));
    if (range && request.headers["if-range"] === etag) {
      const start = Number(range[1]);
      response.writeHead(206, {
        "Content-Length": totalBytes - start,
        "Content-Range": `bytes ${start}-${totalBytes - 1}/${totalBytes}`,
        ETag: etag,
      });
      response.end(body.subarray(start));
      return;
    }
    response.writeHead(200, { "Content-Length": totalBytes, ETag: etag });
    response.write(body.subarray(0, firstPartBytes));
    // The rest never comes; the client ends the connection.
  });
  return new Promise<{ base: string; seen: typeof seen; dropped: string[]; close(): Promise<void> }>((ready) =>
    server.listen(0, "127.0.0.1", () =>
      ready({
        base: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
        seen,
        dropped,
        close: () =>
          new Promise((done) => {
            server.closeAllConnections();
            server.close(() => done());
          }),
      }),
    ),
  );
}

async function findFile(root: string, name: string): Promise<string | undefined> {
  for (const entry of await readdir(root, { recursive: true, withFileTypes: true }).catch(() => [])) {
    if (entry.isFile() && entry.name === name) return join(entry.parentPath, entry.name);
  }
  return undefined;
}

describe.skipIf(!canRunProgram)("a data file downloaded from an address in the real program", () => {
  let profile = "";
  const running: RunningProgram[] = [];
  let server: Awaited<ReturnType<typeof fileServer>> | undefined;
  afterAll(async () => {
    for (const program of running) await program.stop();
    await server?.close();
    if (profile) await rm(profile, { recursive: true, force: true, maxRetries: 10 });
  }, testLimitMs);

  it(
    "pauses, resumes after a restart with a range request, cancels, follows at most ten redirects, and survives a kill",
    async () => {
      server = await fileServer();
      const shots = await screenshotFolder("velquist-data-file-");
      profile = await mkdtemp(join(tmpdir(), "velquist-data-file-"));
      const env = { LOCALAPPDATA: join(profile, "local"), VELQUIST_STANDIN_ROOT: join(profile, "standin") };
      const start = async (prefix: string) => {
        // The earlier browser's port note goes with it, so this start's is read.
        for (const entry of await readdir(profile, { recursive: true, withFileTypes: true })) {
          if (entry.name === "DevToolsActivePort") await rm(join(entry.parentPath, entry.name), { force: true });
        }
        const program = await startVelquist(prefix, (stop) => running.push({ stop } as RunningProgram), {
          env,
          desktopControl: true,
        });
        await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', {
          timeout: stepLimitMs,
        });
        return program;
      };
      // ECDICT's settings, opened as a person does.
      const openSettings = async (program: RunningProgram) => {
        const desktop = await connectDesktopControl(program);
        const hand = person(desktop);
        const page = program.page;
        await hand.click(page.locator('nav [data-section="translate"]'));
        const trigger = page.locator(`button[data-service="${ecdictId}"]`);
        await trigger.scrollIntoViewIfNeeded();
        await hand.click(trigger);
        const form = page.locator(`form[data-service-form="${ecdictId}"]`);
        await form.waitFor({ timeout: stepLimitMs });
        return { desktop, hand, page, form, download: form.locator('[data-field="data-file-download"]') };
      };
      const statusOf = (download: ReturnType<Page["locator"]>) => download.getAttribute("data-status");

      // The first start: the download runs to the stall and is paused.
      const a = await start("velquist-data-file-a-");
      let view = await openSettings(a);
      const download = (path: string) => async () => {
        const address = view.form.locator('input[type="url"]');
        await view.hand.click(address);
        await address.fill(`${server!.base}${path}`);
        await view.hand.click(view.form.locator('[data-action="download-start"]'));
      };
      await download("/files/ecdict.db")();
      const progress = () => view.download.locator('[data-field="download-progress"]');
      await expect.poll(() => progress().textContent(), { timeout: stepLimitMs }).toBe("Downloading… 256 kB of 1 MB");
      await view.page.screenshot({ path: join(shots, "downloading.png"), fullPage: true });
      await view.hand.click(view.download.locator('[data-action="download-pause"]'));
      await expect.poll(() => progress().textContent(), { timeout: stepLimitMs }).toBe("Paused at 256 kB of 1 MB");
      const part = await eventually("the part file", () => findFile(profile, "ecdict.db.part"), a.exitText);
      expect((await readFile(part)).length).toBe(firstPartBytes);
      view.desktop.close();
      await a.stop();

      // The second start: the paused download is still there and resumes where it stopped.
      const b = await start("velquist-data-file-b-");
      view = await openSettings(b);
      await expect.poll(() => progress().textContent(), { timeout: stepLimitMs }).toBe("Paused at 256 kB of 1 MB");
      await view.page.screenshot({ path: join(shots, "paused-after-restart.png"), fullPage: true });
      const before = server.seen.length;
      await view.hand.click(view.download.locator('[data-action="download-resume"]'));
      const done = () => view.download.locator('[data-field="download-done"]');
      await expect.poll(() => done().textContent(), { timeout: stepLimitMs }).toBe("Downloaded ecdict.db (1 MB).");
      expect(server.seen.slice(before).map((request) => [request.headers.range, request.headers["if-range"]])).toEqual([
        [`bytes=${firstPartBytes}-`, etag],
      ]);
      const placed = (await findFile(profile, "ecdict.db"))!;
      expect((await readFile(placed)).equals(body)).toBe(true);
      expect(await findFile(profile, "ecdict.db.part")).toBeUndefined();
      expect(await view.form.locator('input[name="dictionaryFile"]').inputValue()).toBe(
        "downloads/lookup.dictionaryFile/ecdict.db",
      );
      await view.page.screenshot({ path: join(shots, "downloaded.png"), fullPage: true });

      // Cancelled while it runs: nothing of it stays.
      await download("/files/other.db")();
      await expect.poll(() => progress().textContent(), { timeout: stepLimitMs }).toBe("Downloading… 256 kB of 1 MB");
      await view.hand.click(view.download.locator('[data-action="download-cancel"]'));
      await expect.poll(() => statusOf(view.download), { timeout: stepLimitMs }).toBe("idle");
      expect(await findFile(profile, "other.db.part")).toBeUndefined();
      expect(await findFile(profile, "other.db.part.resume.json")).toBeUndefined();

      // Ten redirects are followed; an eleventh is not.
      const requestsFor = (name: string) => server!.seen.filter((request) => request.path.endsWith(`/${name}`)).length;
      await download("/hop/10/near.db")();
      await expect.poll(() => done().textContent(), { timeout: stepLimitMs }).toBe("Downloaded near.db (4 kB).");
      expect(requestsFor("near.db")).toBe(11);
      await download("/hop/11/far.db")();
      const failed = view.download.locator('[data-field="download-failed"]');
      await expect
        .poll(() => failed.textContent(), { timeout: stepLimitMs })
        .toBe("The file could not be downloaded. Check the address and try again.");
      expect(requestsFor("far.db")).toBe(11);
      expect(await findFile(profile, "far.db")).toBeUndefined();
      await view.page.screenshot({ path: join(shots, "too-many-redirects.png"), fullPage: true });

      // Two gigabytes announced: past the limit of a data file, refused before a byte is kept.
      await download("/huge/huge.db")();
      await expect.poll(() => server!.dropped, { timeout: stepLimitMs }).toEqual(["/huge/huge.db"]);
      await expect
        .poll(() => failed.textContent(), { timeout: stepLimitMs })
        .toBe("The file could not be downloaded. Check the address and try again.");
      expect(await findFile(profile, "huge.db")).toBeUndefined();
      expect(await findFile(profile, "huge.db.part")).toBeUndefined();

      // Killed while one runs: the next start shows it paused at what its part file holds,
      // and cancelling it then takes its part files.
      await download("/files/third.db")();
      await expect.poll(() => progress().textContent(), { timeout: stepLimitMs }).toBe("Downloading… 256 kB of 1 MB");
      view.desktop.close();
      process.kill(b.pid, "SIGKILL");
      await eventually(
        "the program ended",
        async () => (b.exitText() ? true : undefined),
        () => undefined,
      );
      await b.stop();
      const c = await start("velquist-data-file-c-");
      view = await openSettings(c);
      await expect.poll(() => progress().textContent(), { timeout: stepLimitMs }).toBe("Paused at 256 kB of 1 MB");
      expect(await findFile(profile, "third.db.part")).toBeDefined();
      await view.hand.click(view.download.locator('[data-action="download-cancel"]'));
      await expect.poll(() => statusOf(view.download), { timeout: stepLimitMs }).toBe("idle");
      expect(await findFile(profile, "third.db.part")).toBeUndefined();
      expect(await findFile(profile, "third.db.part.resume.json")).toBeUndefined();
      view.desktop.close();
    },
    testLimitMs,
  );
});
