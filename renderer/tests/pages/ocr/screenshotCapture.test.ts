import { beforeEach, describe, expect, it } from "vitest";
import type { ManagedImageHandle } from "../../../src/core/managedImages";
import { en } from "../../../src/core/i18n/en";
import { acceptHistoryRestore } from "../../../src/pages/ocr/ocrWindowBusCommands";
import { acceptRecognizedText, ocrLeadKey, useOcrWindow } from "../../../src/pages/ocr/ocrWindowState";
import {
  acceptCaptureFailure,
  acceptScreenshotCapture,
  type ReRecognizeDeps,
  reRecognizeCapture,
  useScreenshotCapture,
} from "../../../src/pages/ocr/screenshotCapture";

const handle = (leaseId: string): ManagedImageHandle => ({
  kind: "managed-image",
  assetId: "11111111-2222-4333-8444-555555555555",
  leaseId,
  width: 40,
  height: 20,
  mimeType: "image/bmp",
  byteSize: 2454,
});
const shown = handle("66666666-7777-4888-9999-aaaaaaaaaaaa");
const imported = handle("66666666-7777-4888-9999-bbbbbbbbbbbb");
const pictureDeps = {
  read: async () => new Uint8Array([66, 77, 1, 2]),
  showBytes: () => "blob:picture",
  forget: () => undefined,
};
const modes = [
  { value: "auto", label: "auto" },
  { value: "en-US", label: "English" },
];

async function show(extra: Record<string, unknown> = {}) {
  await acceptScreenshotCapture(
    {
      id: "capture-1",
      text: "first reading",
      image: shown,
      qrCodes: [],
      recognition: { serviceId: "native", lang: "auto", modes },
      ...extra,
    },
    pictureDeps,
  );
}

function deps(answers: ((args: Record<string, unknown>) => Promise<unknown>)[]) {
  const sent: Record<string, unknown>[] = [];
  const released: ManagedImageHandle[] = [];
  const unavailable: string[] = [];
  const value: ReRecognizeDeps = {
    importImage: async (bytes) => {
      expect(Array.from(bytes)).toEqual([66, 77, 1, 2]);
      return imported;
    },
    release: async (image) => void released.push(image),
    send: (args) => {
      sent.push(args);
      const next = answers.shift();
      return next ? next(args) : Promise.reject(new Error("no answer"));
    },
    unavailable: (reason) => void unavailable.push(reason),
  };
  return { value, sent, released, unavailable };
}

describe("the OCR window's screenshot", () => {
  beforeEach(() => {
    useScreenshotCapture.setState({ capture: null, captureFailure: null });
    useOcrWindow.setState({ recognized: null, typed: null, road: null });
  });

  it("shows a capture without text as empty, and the failure it came with", async () => {
    useOcrWindow.setState({ recognized: { key: "older", text: "an earlier capture" } });
    await show({ text: "", failure: { kind: "lang_pack_missing", lang: "ja" } });
    expect(useOcrWindow.getState().recognized).toEqual({ key: "capture-1", text: "" });
    expect(useScreenshotCapture.getState().capture).toMatchObject({
      lang: "auto",
      modes,
      failure: { kind: "lang_pack_missing", lang: "ja" },
    });
  });

  it("reads the picture again in the language picked and shows the new text", async () => {
    await show();
    const d = deps([async (args) => ({ status: "done", text: "second reading", lang: String(args.lang) })]);
    await reRecognizeCapture("en-US", d.value);
    expect(d.sent).toEqual([
      { serviceId: "native", image: imported, lang: "en-US", captureId: "capture-1", forceRefresh: true },
    ]);
    expect(useOcrWindow.getState().recognized?.text).toBe("second reading");
    expect(useScreenshotCapture.getState().capture).toMatchObject({ lang: "en-US", recognizing: false, failure: null });
    // The copy made for the main window is given back.
    expect(d.released).toEqual([imported]);
  });

  it("shows only the newest re-recognition, and a failure in place of the text", async () => {
    await show();
    let finishFirst: (value: unknown) => void = () => undefined;
    const d = deps([
      () => new Promise((done) => (finishFirst = done)),
      async () => ({ status: "failed", failure: { kind: "recognize_failed", message: "engine" } }),
    ]);
    const first = reRecognizeCapture("en-US", d.value);
    await new Promise((done) => setTimeout(done, 0));
    await reRecognizeCapture("auto", d.value);
    finishFirst({ status: "done", text: "late reading", lang: "en-US" });
    await first;
    expect(useOcrWindow.getState().recognized?.text).toBe("first reading");
    expect(useScreenshotCapture.getState().capture).toMatchObject({
      lang: "auto",
      recognizing: false,
      failure: { kind: "recognize_failed", message: "engine" },
    });
    expect(d.released).toEqual([imported, imported]);
  });

  it("cannot read again without the picture", async () => {
    await show({ image: null });
    const d = deps([]);
    await reRecognizeCapture("auto", d.value);
    expect(d.unavailable).toEqual(["missing-image-or-service"]);
    expect(d.sent).toEqual([]);
  });

  it("says the text was copied, for the newest reading only, and refuses a count of nothing", async () => {
    const cases: [unknown, unknown][] = [
      [
        { status: "copied", count: 13 },
        { status: "copied", count: 13 },
      ],
      [{ status: "failed" }, { status: "failed" }],
      [{ status: "copied", count: 0 }, null],
      [undefined, null],
    ];
    for (const [given, kept] of cases) {
      useScreenshotCapture.setState({ capture: null });
      await show(given === undefined ? {} : { autoCopy: given });
      expect(useScreenshotCapture.getState().capture?.autoCopy, JSON.stringify(given)).toEqual(kept);
    }
    await show({ id: "capture-2", autoCopy: { status: "copied", count: 13 } });
    const d = deps([async () => ({ status: "done", text: "read again", lang: "auto" })]);
    await reRecognizeCapture("auto", d.value);
    // The reading again was not copied (the user turned it off): no notice of the first copy stays.
    expect(useScreenshotCapture.getState().capture?.autoCopy).toBeNull();
  });

  it("shows a failed capture in place of the last one, and the next capture replaces it", async () => {
    const forgotten: string[] = [];
    await show();
    acceptCaptureFailure({ id: "failed-1", detail: "frame capture failed" }, (url) => void forgotten.push(url));
    expect(useScreenshotCapture.getState()).toEqual({
      capture: null,
      captureFailure: { key: "failed-1", detail: "frame capture failed", reason: null, recovery: false },
    });
    // The text field no longer holds the earlier capture's text; its picture is let go.
    expect(useOcrWindow.getState().recognized).toEqual({ key: "failed-1", text: "" });
    expect(forgotten).toEqual(["blob:picture"]);
    // A refusal by the system comes with its reason and the recovery offered.
    acceptCaptureFailure(
      { id: "screen-capture:4", detail: "", reason: "not_granted", recovery: true },
      (url) => void forgotten.push(url),
    );
    expect(useScreenshotCapture.getState().captureFailure).toEqual({
      key: "screen-capture:4",
      detail: "",
      reason: "not_granted",
      recovery: true,
    });
    await show({ id: "capture-3" });
    expect(useScreenshotCapture.getState().captureFailure).toBeNull();
  });

  it("adds a reading to the text shown when asked, and keeps the text for a picture without any", async () => {
    await show({ id: "a", text: "first page" });
    await show({ id: "b", text: "second page", append: true });
    expect(useOcrWindow.getState().recognized).toEqual({ key: "b", text: "first page\nsecond page" });
    await show({ id: "c", text: "", append: true });
    expect(useOcrWindow.getState().recognized?.text).toBe("first page\nsecond page");
    await show({ id: "d", text: "alone" });
    expect(useOcrWindow.getState().recognized?.text).toBe("alone");
    // What the user typed into the field is what a reading is added to.
    useOcrWindow.setState({ typed: "alone, corrected" });
    await show({ id: "e", text: "more", append: true });
    expect(useOcrWindow.getState().recognized?.text).toBe("alone, corrected\nmore");
  });

  it("leads with the road the text came by, and with the roads in when nothing came yet", async () => {
    const lead = () => en[ocrLeadKey(useOcrWindow.getState().road)];
    expect(lead()).toMatch(/under the pointer, in an area of the screen or in your images/);
    const roads: [string, () => Promise<unknown>, RegExp][] = [
      ["screenshot", () => show({ id: "s" }), /screen area you selected/],
      ["image", () => show({ id: "i", source: "import" }), /in your image/],
      ["pointer", async () => acceptRecognizedText({ id: "p", text: "word" }), /under the pointer\./],
      [
        "history",
        () => acceptHistoryRestore({ id: "h", text: "stored", image: shown }, pictureDeps),
        /from your history/,
      ],
      [
        "none",
        async () => acceptCaptureFailure({ id: "f", detail: "" }, () => undefined),
        /under the pointer, in an area/,
      ],
    ];
    for (const [road, arrive, text] of roads) {
      await arrive();
      expect(useOcrWindow.getState().road ?? "none").toBe(road);
      expect(lead()).toMatch(text);
    }
  });
});
