// The page's OCR of an image in the real program always answers: a picture
// cut short is a file that could not be read, and a recognition the engine
// never finishes is stopped at the program's deadline and answered there.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { DesktopControl } from "./desktopControl";
import { testLimitMs } from "./limits";
import { png } from "./pngImages";
import { canRunProgram, eventually, type RunningProgram, startVelquist } from "./velquistProgram";

type Outcome = { ok: true; value: unknown } | { ok: false; error: unknown };

// Brings the bytes into the managed store and reads them, as the OCR window does.
function recognizeFromPage(page: Page, bytes: Buffer): Promise<Outcome> {
  return page.evaluate(async (data) => {
    const internals = (window as unknown as Record<string, { invoke(cmd: string, args: unknown): Promise<unknown> }>)
      .__VELQUIST_INTERNALS__!;
    try {
      const handle = await internals.invoke("import_managed_image", new Uint8Array(data));
      const value = await internals.invoke("native_ocr", {
        handle,
        lang: "auto",
        cjkLatinSpace: false,
        useNativeTextJoin: false,
      });
      return { ok: true as const, value };
    } catch (error) {
      return { ok: false as const, error };
    }
  }, Array.from(bytes));
}

describe.skipIf(!canRunProgram)("the page's OCR of an image in the real program", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;
  beforeAll(async () => {
    program = await startVelquist("velquist-ocr-deadline-", (stop) => (stopProgram = stop), { desktopControl: true });
  }, testLimitMs);
  afterAll(async () => {
    await stopProgram?.();
  }, testLimitMs);

  it(
    "answers file_read_failed for a picture cut short and recognize_failed at the deadline for one never finished",
    async () => {
      const { page } = program;
      const picture = png(200, 120, [250, 250, 250]);
      expect((await recognizeFromPage(page, picture)).ok).toBe(true);

      // The header whole, the pixels cut off half way.
      const cut = picture.subarray(0, Math.floor(picture.length / 2));
      expect(await recognizeFromPage(page, cut)).toEqual({ ok: false, error: { code: "file_read_failed" } });

      const desktop = await eventually(
        "the control channel listened",
        async () => DesktopControl.connect(program.controlSocket!).catch(() => undefined),
        program.exitText,
      );
      // The engine takes the picture and never ends by itself.
      await desktop.call("fault.set", { call: "OcrEngine.RecognizeAsync", mode: "block" });
      try {
        expect(await recognizeFromPage(page, picture)).toEqual({
          ok: false,
          error: { code: "recognize_failed", message: "OCR recognition did not finish within 60000 ms" },
        });
      } finally {
        await desktop.call("fault.release", { call: "OcrEngine.RecognizeAsync" });
        desktop.close();
      }
      expect((await recognizeFromPage(page, picture)).ok).toBe(true);
      expect(program.exitText()).toBeUndefined();
    },
    testLimitMs,
  );
});
