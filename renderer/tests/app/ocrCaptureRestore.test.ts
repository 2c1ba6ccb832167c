import { describe, expect, it } from "vitest";
import { openStoredCapture, storedCaptureMissingText } from "../../src/app/ocrHistory/ocrCaptureRestore";
import type { SqlDatabase } from "../../src/core/db";
import type { ManagedImageHandle } from "../../src/core/managedImages";
import type { StoredOcrResult } from "../../src/history/ocrCaptureHistory";
import { nativeOcrService } from "../../src/shared/ocrServiceResolution";

const image = { kind: "managed-image", assetId: "a", leaseId: "l" } as unknown as ManagedImageHandle;
const reading = (text: string, lang: string) => ({ recognizedText: text, lang }) as StoredOcrResult;

function deps(rows: { image_path: string }[], results: StoredOcrResult[], deliver = async () => undefined) {
  const delivered: Record<string, unknown>[] = [];
  const released: ManagedImageHandle[] = [];
  const imported: string[] = [];
  return {
    delivered,
    released,
    imported,
    value: {
      db: () => ({ select: async () => rows }) as unknown as SqlDatabase,
      results: async () => results,
      importImage: async (path: string) => {
        imported.push(path);
        return image;
      },
      release: async (handle: ManagedImageHandle) => void released.push(handle),
      services: async () => [nativeOcrService({ languages: [{ code: "en-US", label: "English" }] })],
      deliver: async (payload: Record<string, unknown>) => {
        delivered.push(payload);
        await deliver();
      },
    },
  };
}

describe("a stored capture opened in the OCR window", () => {
  it("hands over the stored picture and the newest reading, then gives the picture back", async () => {
    const d = deps([{ image_path: "ocr/abc.bmp" }], [reading("older", "auto"), reading("newest", "en-US")]);
    expect(await openStoredCapture("c-1", d.value)).toEqual({ opened: true });
    expect(d.imported).toEqual(["ocr/abc.bmp"]);
    expect(d.delivered).toEqual([
      {
        id: "c-1",
        text: "newest",
        image,
        qrCodes: [],
        recognition: {
          serviceId: "native",
          lang: "en-US",
          modes: [
            { value: "auto", label: "auto" },
            { value: "en-US", label: "English" },
          ],
          services: [{ id: "native", name: "native" }],
        },
      },
    ]);
    expect(d.released).toEqual([image]);
  });

  it("refuses a capture no longer in the history, and gives the picture back when the window fails", async () => {
    await expect(openStoredCapture("gone", deps([], []).value)).rejects.toThrow(storedCaptureMissingText("gone"));
    const failing = deps([{ image_path: "ocr/abc.bmp" }], [], async () => {
      throw new Error("the OCR window did not take the capture");
    });
    await expect(openStoredCapture("c-1", failing.value)).rejects.toThrow("did not take");
    expect(failing.released).toEqual([image]);
    expect(failing.delivered[0]).toMatchObject({ text: "", recognition: { lang: "auto" } });
  });
});
