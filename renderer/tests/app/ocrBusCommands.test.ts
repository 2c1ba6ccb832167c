import { describe, expect, it } from "vitest";
import { ocrBusCommands, reRecognizeRequestOf } from "../../src/app/ocrBusCommands";

const image = {
  kind: "managed-image",
  assetId: "11111111-2222-4333-8444-555555555555",
  leaseId: "66666666-7777-4888-9999-aaaaaaaaaaaa",
  width: 40,
  height: 20,
  mimeType: "image/bmp",
  byteSize: 2454,
};

describe("OCR bus commands", () => {
  it("takes re-recognitions from the OCR window only, with a picture and a capture", async () => {
    const [command, restore] = ocrBusCommands({
      reRecognize: async (request) => ({ status: "failed", failure: { kind: "no_service", message: request.lang } }),
      restoreCapture: async (captureId) => ({ opened: captureId }),
    });
    // Opening a stored capture is the main window's own.
    expect(restore?.id).toBe("ocr.restoreCapture");
    expect(restore?.senders).toEqual([]);
    expect(await restore?.run({ captureId: "c-1" }, { sender: "main" })).toEqual({ opened: "c-1" });
    expect(() => restore?.run({}, { sender: "main" })).toThrow("ocr.restoreCapture requires a capture id");
    expect(command?.id).toBe("ocr.reRecognize");
    expect(command?.senders).toEqual(["ocr"]);
    expect(await command?.run({ image, captureId: "c", lang: "ja" }, { sender: "ocr" })).toEqual({
      status: "failed",
      failure: { kind: "no_service", message: "ja" },
    });
  });

  it("reads its arguments, refusing a request without a picture or capture", () => {
    const cases: [unknown, Record<string, unknown> | string][] = [
      [
        { image, captureId: "c" },
        { serviceId: null, image, lang: "auto", captureId: "c" },
      ],
      [
        { image, captureId: "c", serviceId: "native", lang: "en-US", forceRefresh: true },
        { serviceId: "native", lang: "en-US" },
      ],
      [{ image: { ...image, kind: "file" }, captureId: "c" }, "ocr.reRecognize requires a managed image"],
      [{ image, captureId: "" }, "ocr.reRecognize requires a capture id"],
      [{ image, captureId: "c", serviceId: 4 }, "ocr.reRecognize requires a text service id"],
      [null, "ocr.reRecognize requires a managed image"],
    ];
    for (const [args, outcome] of cases) {
      if (typeof outcome === "string") expect(() => reRecognizeRequestOf(args)).toThrow(outcome);
      else expect(reRecognizeRequestOf(args)).toMatchObject(outcome);
    }
  });
});
