import { beforeEach, describe, expect, it } from "vitest";
import type { ManagedImageHandle } from "../../../src/core/managedImages";
import { ocrWindowBusCommands, syncOcrStore } from "../../../src/pages/ocr/ocrWindowBusCommands";
import { useOcrWindow } from "../../../src/pages/ocr/ocrWindowState";
import {
  acceptCaptureFailure,
  acceptScreenshotCapture,
  useScreenshotCapture,
} from "../../../src/pages/ocr/screenshotCapture";

const image: ManagedImageHandle = {
  kind: "managed-image",
  assetId: "11111111-2222-4333-8444-555555555555",
  leaseId: "66666666-7777-4888-9999-aaaaaaaaaaaa",
  width: 40,
  height: 20,
  mimeType: "image/bmp",
  byteSize: 2454,
};
const pictureDeps = { read: async () => new Uint8Array([66, 77]), showBytes: () => "blob:p", forget: () => undefined };
const commands = () => new Map(ocrWindowBusCommands().map((command) => [command.id, command]));
const run = (id: string, args: unknown) => commands().get(id)?.run(args, { sender: "main" });

describe("the OCR window's bus commands", () => {
  beforeEach(() => {
    useScreenshotCapture.setState({ capture: null, captureFailure: null });
    useOcrWindow.setState({ recognized: null, pinned: false, typed: null });
  });

  it("are the main window's to ask", () => {
    expect([...commands().values()].map((command) => [command.id, command.senders])).toEqual([
      ["ocr.getState", ["main"]],
      ["ocr.getStateSnapshot", ["main"]],
      ["ocr.takeDisplaySnapshot", ["main"]],
      ["ocr.syncStore", ["main"]],
      ["ocr.applyHistoryRestore", ["main"]],
      ["ocr.importClipboardImages", ["main"]],
      ["ocr.importDroppedFiles", ["main"]],
      ["ocr.importFiles", ["main"]],
    ]);
  });

  it("tell what the window shows, from empty to a capture to a failed one", async () => {
    expect(await run("ocr.getState", {})).toEqual({
      captureId: null,
      recognizing: false,
      failed: false,
      hasText: false,
      pinned: false,
    });
    await acceptScreenshotCapture(
      {
        id: "c-1",
        text: "two words",
        image,
        qrCodes: [{ text: "https://example.org/" }],
        recognition: { serviceId: "native", lang: "auto", modes: [] },
        autoCopy: { status: "copied", count: 9 },
      },
      pictureDeps,
    );
    expect(await run("ocr.getState", undefined)).toMatchObject({ captureId: "c-1", hasText: true, failed: false });
    expect(await run("ocr.getStateSnapshot", {})).toEqual({
      text: "two words",
      capture: {
        captureId: "c-1",
        width: 40,
        height: 20,
        qrCodes: ["https://example.org/"],
        serviceId: "native",
        lang: "auto",
        failure: null,
        autoCopy: { status: "copied", count: 9 },
        recognizing: false,
      },
      captureFailure: null,
    });
    acceptCaptureFailure({ id: "f-1", detail: "no frame" }, () => undefined);
    expect(await run("ocr.getState", {})).toMatchObject({ captureId: null, failed: true, hasText: false });
  });

  it("refuse arguments they do not take, and a restore without its capture or picture", async () => {
    const cases: [string, unknown, string][] = [
      ["ocr.getState", { captureId: "c" }, "ocr.getState takes no arguments"],
      ["ocr.getStateSnapshot", [1], "ocr.getStateSnapshot takes no arguments"],
      ["ocr.applyHistoryRestore", { image }, "ocr.applyHistoryRestore requires a capture id"],
      [
        "ocr.applyHistoryRestore",
        { id: "c-2", image: "C:\\\\x.png" },
        "ocr.applyHistoryRestore requires a managed image",
      ],
      ["ocr.applyHistoryRestore", { id: "c-2", image, text: 5 }, "ocr.applyHistoryRestore takes its text as a text"],
    ];
    for (const [id, args, refused] of cases) expect(() => run(id, args), id).toThrow(refused);
    const imports: [string, unknown, string][] = [
      ["ocr.importClipboardImages", { format: 13 }, "ocr.importClipboardImages takes no arguments"],
      ["ocr.importFiles", { paths: ["C:\\secret.png"] }, "ocr.importFiles takes no arguments"],
      ["ocr.importDroppedFiles", { paths: ["C:\\a.png"] }, "ocr.importDroppedFiles requires managed images"],
      [
        "ocr.importDroppedFiles",
        { images: [image, { kind: "file" }] },
        "ocr.importDroppedFiles requires managed images",
      ],
      [
        "ocr.importDroppedFiles",
        { images: [image], rejectedCount: -1 },
        "ocr.importDroppedFiles takes rejectedCount as a count",
      ],
      // A well-formed batch while the page's list is not up.
      ["ocr.importDroppedFiles", { images: [image] }, "the OCR window's image list is not up"],
    ];
    for (const [id, args, refused] of imports) await expect(async () => run(id, args), id).rejects.toThrow(refused);
    expect(useScreenshotCapture.getState().capture).toBeNull();
  });

  it("take another window's OCR state into this one's and tell what the window displays", async () => {
    expect(await run("ocr.takeDisplaySnapshot", {})).toEqual({
      text: "",
      captureId: null,
      image: null,
      recognizing: false,
      failure: false,
      pinned: false,
    });
    // A reading, then a screenshot with its result, then a failed one, each taken as delivered.
    expect(await run("ocr.syncStore", { text: "read aloud" })).toEqual({ accepted: true });
    expect(await run("ocr.takeDisplaySnapshot", undefined)).toMatchObject({ text: "read aloud", image: null });
    await syncOcrStore(
      {
        capture: {
          id: "c-9",
          text: "from the screen",
          image,
          qrCodes: [],
          recognition: { serviceId: "native", lang: "auto", modes: [] },
        },
      },
      pictureDeps,
    );
    expect(await run("ocr.takeDisplaySnapshot", {})).toEqual({
      text: "from the screen",
      captureId: "c-9",
      image: { width: 40, height: 20 },
      recognizing: false,
      failure: false,
      pinned: false,
    });
    await run("ocr.syncStore", { captureFailure: { id: "f-9", detail: "no frame" } });
    expect(await run("ocr.takeDisplaySnapshot", {})).toMatchObject({ captureId: null, failure: true });
    const refused: [unknown, string][] = [
      [{}, "ocr.syncStore takes one of text, capture or captureFailure"],
      [{ text: "a", captureFailure: {} }, "ocr.syncStore takes one of text, capture or captureFailure"],
      [{ text: "a", extra: 1 }, "ocr.syncStore takes one of text, capture or captureFailure"],
      [{ text: 5 }, "ocr.syncStore takes its text as a text"],
      [{ capture: { id: "c", image: "C:\\x.png" } }, "ocr.syncStore requires a capture with its id and managed image"],
      [{ captureFailure: "no" }, "ocr.syncStore takes a capture failure as a record"],
    ];
    for (const [args, text] of refused) expect(() => run("ocr.syncStore", args), JSON.stringify(args)).toThrow(text);
    expect(() => run("ocr.takeDisplaySnapshot", { all: true })).toThrow("ocr.takeDisplaySnapshot takes no arguments");
  });
});
