// An extension's remote audio in the real program: the page registers a
// remote URL for a loopback one, the page's own audio element loads it from
// the program's loopback media server, which fetches it from the origin with
// the element's Range, and a refused or failing origin reads clearly through
// the session's last error.
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { testLimitMs } from "./limits";
import { canRunProgram, invokeFromPage, startVelquist, type RunningProgram } from "./velquistProgram";

// Half a second of a 440 Hz tone, 8 kHz mono 16-bit PCM.
function toneWav(): Buffer {
  const rate = 8000;
  const samples = rate / 2;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1)
    data.writeInt16LE(Math.round(8000 * Math.sin((2 * Math.PI * 440 * i) / rate)), i * 2);
  const header = Buffer.alloc(44);
  header.write("RIFF", 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write("WAVEfmt ", 8);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

interface Prepared {
  id: string;
  url: string;
  expiresAtMs: number;
}

describe.skipIf(!canRunProgram)("Remote audio through the program's loopback media server", () => {
  const wav = toneWav();
  const seen: IncomingHttpHeaders[] = [];
  let origin: Server;
  let originUrl = "";
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;

  beforeAll(async () => {
    origin = createServer((request, response) => {
      seen.push(request.headers);
      if (request.url === "/page.html") {
        response.writeHead(200, { "content-type": "text/html" }).end("<p>not audio</p>");
        return;
      }
      const range = /^bytes=(\d+)-(\d*)$/.exec(request.headers.range ?? "");
      if (!range) {
        response.writeHead(200, {
          "content-type": "audio/wav",
          "content-length": wav.length,
          "accept-ranges": "bytes",
        });
        response.end(wav);
        return;
      }
      const start = Number(range[1]);
      const end = range[2] ? Math.min(Number(range[2]), wav.length - 1) : wav.length - 1;
      response.writeHead(206, {
        "content-type": "audio/wav",
        "content-length": end - start + 1,
        "content-range": `bytes ${start}-${end}/${wav.length}`,
        "accept-ranges": "bytes",
      });
      response.end(wav.subarray(start, end + 1));
    });
    await new Promise<void>((listening) => origin.listen(0, "127.0.0.1", listening));
    originUrl = `http://127.0.0.1:${(origin.address() as AddressInfo).port}`;
    program = await startVelquist("velquist-audio-media-", (stop) => (stopProgram = stop));
  }, testLimitMs);

  afterAll(async () => {
    await stopProgram?.();
    await new Promise((closed) => origin.close(closed));
  }, testLimitMs);

  const prepare = (url: string, mode: string) =>
    invokeFromPage(program.page, "extension_prepare_audio_media_url", { url, networkAccess: { mode } });

  it(
    "plays the origin's audio through a loopback URL, with the element's range passed on",
    async () => {
      const prepared = await prepare(`${originUrl}/tone.wav?key=secret`, "unrestricted");
      expect(prepared.ok, JSON.stringify(prepared)).toBe(true);
      const media = prepared.ok ? (prepared.value as Prepared) : undefined;
      expect(media?.url).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/extension-audio\/[0-9a-f-]{36}\?token=[0-9a-f-]{36}$/);
      const duration = await program.page.evaluate(
        (src) =>
          new Promise<number>((resolve, reject) => {
            const audio = new Audio();
            audio.addEventListener("loadedmetadata", () => resolve(audio.duration));
            audio.addEventListener("error", () => reject(new Error(`media error ${audio.error?.code}`)));
            audio.src = src;
            audio.load();
          }),
        media!.url,
      );
      expect(duration).toBeCloseTo(0.5, 2);
      expect(seen.some((headers) => headers.range !== undefined && headers["accept-encoding"] === "identity")).toBe(
        true,
      );
      expect(seen.every((headers) => headers["user-agent"] === "Velquist/1.0")).toBe(true);
      const error = await invokeFromPage(program.page, "extension_get_audio_media_error", { id: media!.id });
      expect(error).toEqual({ ok: true, value: null });
      await invokeFromPage(program.page, "extension_release_audio_media_url", { id: media!.id });
      const after = await fetch(media!.url);
      expect(after.status).toBe(404);
      expect(await after.text()).toBe("Audio media session not found");
    },
    testLimitMs,
  );

  it(
    "refuses an extension without network access and says why a page is no audio",
    async () => {
      const denied = await prepare(`${originUrl}/tone.wav`, "deny");
      expect(denied.ok).toBe(false);
      if (!denied.ok)
        expect(JSON.parse(denied.error)).toMatchObject({
          kind: "NetworkPermissionBlocked",
          reason: "initial-url-not-allowed",
        });
      const page = await prepare(`${originUrl}/page.html`, "unrestricted");
      const media = page.ok ? (page.value as Prepared) : undefined;
      const answer = await fetch(media!.url);
      expect(answer.status).toBe(502);
      expect(await answer.text()).toBe("Audio URL did not return playable content: Content-Type text/html");
      const error = await invokeFromPage(program.page, "extension_get_audio_media_error", { id: media!.id });
      expect(error).toEqual({
        ok: true,
        value: { kind: "General", message: "Audio URL did not return playable content: Content-Type text/html" },
      });
    },
    testLimitMs,
  );
});
