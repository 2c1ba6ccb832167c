import { describe, expect, it } from "vitest";
import { type OcrBusDeps, ocrBusCommands, reRecognizeRequestOf } from "../../src/app/ocrBusCommands";

const image = {
  kind: "managed-image",
  assetId: "11111111-2222-4333-8444-555555555555",
  leaseId: "66666666-7777-4888-9999-aaaaaaaaaaaa",
  width: 40,
  height: 20,
  mimeType: "image/bmp",
  byteSize: 2454,
};

const stored = {
  id: "c-1",
  imagePath: "ocr/a.bmp",
  imageWidth: 4,
  imageHeight: 2,
  sourceKind: "screenshot",
  capturedAt: 9,
};

function deps(): OcrBusDeps {
  return {
    reRecognize: async (request) => ({ status: "failed", failure: { kind: "no_service", message: request.lang } }),
    restoreCapture: async (captureId) => ({ opened: captureId }),
    captureById: async (captureId) => (captureId === "c-1" ? stored : null),
    resultsByCapture: async (captureId) => (captureId === "c-1" ? [] : []),
    startScreenshot: async () => "started",
    queueImages: async (images) => images.length,
    setAppendMode: (enabled) => ({ enabled }),
  };
}

describe("OCR bus commands", () => {
  it("takes re-recognitions from the OCR window only, with a picture and a capture", async () => {
    const [command, restore] = ocrBusCommands(deps());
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

  it("answers the OCR window's reads and screenshot, refusing other senders and bad arguments", async () => {
    const commands = new Map(ocrBusCommands(deps()).map((command) => [command.id, command]));
    const cases: { id: string; args: unknown; answer?: unknown; refused?: string }[] = [
      { id: "ocr.getCaptureById", args: { captureId: "c-1" }, answer: stored },
      { id: "ocr.getCaptureById", args: { captureId: "gone" }, answer: null },
      { id: "ocr.getCaptureById", args: { captureId: 7 }, refused: "ocr.getCaptureById requires a capture id" },
      { id: "ocr.getResultsByCapture", args: { captureId: "c-1" }, answer: [] },
      { id: "ocr.getResultsByCapture", args: null, refused: "ocr.getResultsByCapture requires a capture id" },
      { id: "ocr.startPanelCapture", args: {}, answer: { outcome: "started" } },
      { id: "ocr.startPanelCapture", args: undefined, answer: { outcome: "started" } },
      { id: "ocr.startPanelCapture", args: { region: 1 }, refused: "ocr.startPanelCapture takes no arguments" },
      { id: "ocr.queueCaptures", args: { images: [image, image] }, answer: { queued: 2 } },
      { id: "ocr.queueCaptures", args: { images: [] }, refused: "ocr.queueCaptures requires one to 20 managed images" },
      {
        id: "ocr.queueCaptures",
        args: { images: [image, "C:\\Users\\a.png"] },
        refused: "ocr.queueCaptures requires one to 20 managed images",
      },
      {
        id: "ocr.queueCaptures",
        args: { images: Array.from({ length: 21 }, () => image) },
        refused: "ocr.queueCaptures requires one to 20 managed images",
      },
      { id: "ocr.setAppendMode", args: { enabled: true }, answer: { enabled: true } },
      {
        id: "ocr.setAppendMode",
        args: { enabled: "yes" },
        refused: "ocr.setAppendMode requires enabled as true or false",
      },
    ];
    for (const c of cases) {
      const command = commands.get(c.id);
      // Only the OCR window asks these.
      expect(command?.senders, c.id).toEqual(["ocr"]);
      const run = async () => command?.run(c.args, { sender: "ocr" });
      if (c.refused) await expect(run(), c.id).rejects.toThrow(c.refused);
      else expect(await run(), c.id).toEqual(c.answer);
    }
  });
});
