// A screenshot the main window recognised, as the OCR window shows it: the
// picture beside the text, the QR codes found in it, the recognition
// language it was read in and, when nothing could be read, why. The text
// itself goes to the page's recognised text, where it is edited and
// translated. The picture's bytes stay here so that it can be read again.
import { create } from "zustand";
import { isManagedImageHandle, type ManagedImageHandle, readManagedImage } from "../../core/managedImages";
import type { RecognitionMode } from "../../shared/ocrServiceResolution";
import {
  type RecognitionFailure,
  recognitionFailureKinds,
  recognitionFailureOf,
} from "../../shared/recognitionFailure";
import { acceptRecognizedText, type OcrRoad, useOcrWindow } from "./ocrWindowState";

export interface ScreenshotCapture {
  key: string;
  url: string | null; // a blob URL of the picture, null when it could not be read
  width: number;
  height: number;
  qrCodes: string[];
  bytes: Uint8Array | null;
  mimeType: string;
  serviceId: string | null;
  lang: string;
  modes: RecognitionMode[];
  // The OCR services that can read it again, the default first.
  services: { id: string; name: string }[];
  failure: RecognitionFailure | null;
  recognizing: boolean;
  // Raised by each re-recognition; only the newest one's answer is shown.
  revision: number;
  // The newest reading's automatic copy to the clipboard, when there was one.
  autoCopy: AutoCopyNotice | null;
  // One of the user's own images rather than a screenshot.
  imported: boolean;
}

export type AutoCopyNotice = { status: "copied"; count: number } | { status: "failed" };

// A screenshot that could not be taken: why, for developers; the reason the
// system gave, and whether the screen-capture recovery is offered.
export interface CaptureFailure {
  key: string;
  detail: string;
  reason: string | null;
  recovery: boolean;
}

export const useScreenshotCapture = create<{
  capture: ScreenshotCapture | null;
  captureFailure: CaptureFailure | null;
}>(() => ({ capture: null, captureFailure: null }));

const browserForget = (url: string) => URL.revokeObjectURL(url);

function autoCopyOf(value: unknown): AutoCopyNotice | null {
  const record = (value ?? null) as Record<string, unknown> | null;
  if (record?.status === "failed") return { status: "failed" };
  if (record?.status === "copied" && typeof record.count === "number" && record.count > 0)
    return { status: "copied", count: record.count };
  return null;
}

// {id, detail, reason?, recovery?}: the failure replaces the capture shown, whose text was another picture's.
export function acceptCaptureFailure(args: unknown, forget: (url: string) => void = browserForget): { accepted: true } {
  const record = (args ?? {}) as Record<string, unknown>;
  const key = typeof record.id === "string" && record.id !== "" ? record.id : crypto.randomUUID();
  const previous = useScreenshotCapture.getState().capture;
  if (previous?.url) forget(previous.url);
  useScreenshotCapture.setState({
    capture: null,
    captureFailure: {
      key,
      detail: typeof record.detail === "string" ? record.detail : "",
      reason: typeof record.reason === "string" && record.reason !== "" ? record.reason : null,
      recovery: record.recovery === true,
    },
  });
  useOcrWindow.setState({ recognized: { key, text: "" }, typed: "", road: null });
  return { accepted: true };
}

export interface ScreenshotCaptureDeps {
  read(handle: ManagedImageHandle): Promise<Uint8Array>;
  showBytes(bytes: Uint8Array, mimeType: string): string;
  forget(url: string): void;
}

const browserDeps: ScreenshotCaptureDeps = {
  read: readManagedImage,
  showBytes: (bytes, mimeType) => URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType })),
  forget: browserForget,
};

function modesOf(value: unknown): RecognitionMode[] {
  return (Array.isArray(value) ? value : []).flatMap((entry) => {
    const { value: mode, label } = (entry ?? {}) as Record<string, unknown>;
    return typeof mode === "string" && mode !== ""
      ? [{ value: mode, label: typeof label === "string" && label !== "" ? label : mode }]
      : [];
  });
}

// A picture without text empties the text field: what it held was another capture's.
function showText(key: string, text: string, road: OcrRoad | null = useOcrWindow.getState().road): void {
  if (!acceptRecognizedText({ id: key, text }, road).accepted) useOcrWindow.setState({ recognized: { key, text: "" } });
  // The field holds it from now on, before the page has drawn it.
  useOcrWindow.setState({ typed: useOcrWindow.getState().recognized?.text ?? "", road });
}

function servicesOf(value: unknown): { id: string; name: string }[] {
  return (Array.isArray(value) ? value : []).flatMap((entry) => {
    const { id, name } = (entry ?? {}) as Record<string, unknown>;
    return typeof id === "string" && id !== ""
      ? [{ id, name: typeof name === "string" && name !== "" ? name : id }]
      : [];
  });
}

function failureOf(value: unknown): RecognitionFailure | null {
  const record = (value ?? null) as Record<string, unknown> | null;
  if (!record || !(recognitionFailureKinds as readonly string[]).includes(String(record.kind))) return null;
  return record as unknown as RecognitionFailure;
}

// {id, text, image, qrCodes, recognition {serviceId, lang, modes}, failure?}:
// the picture is read before the answer, so the sender may give its lease
// back once this resolves.
export async function acceptScreenshotCapture(
  args: unknown,
  deps: ScreenshotCaptureDeps = browserDeps,
  restored = false,
): Promise<{ accepted: boolean }> {
  const record = (args ?? {}) as Record<string, unknown>;
  const key = typeof record.id === "string" && record.id !== "" ? record.id : crypto.randomUUID();
  if (useScreenshotCapture.getState().capture?.key === key) return { accepted: true };
  const image = isManagedImageHandle(record.image) ? record.image : null;
  let bytes: Uint8Array | null = null;
  if (image) bytes = await deps.read(image).catch(() => null);
  const url = image && bytes ? deps.showBytes(bytes, image.mimeType) : null;
  const qrCodes = (Array.isArray(record.qrCodes) ? record.qrCodes : [])
    .map((code) => (code as { text?: unknown })?.text)
    .filter((text): text is string => typeof text === "string" && text !== "");
  const recognition = (record.recognition ?? {}) as Record<string, unknown>;
  const previous = useScreenshotCapture.getState().capture;
  if (previous?.url) deps.forget(previous.url);
  useScreenshotCapture.setState({
    capture: {
      key,
      url,
      width: image?.width ?? 0,
      height: image?.height ?? 0,
      qrCodes,
      bytes,
      mimeType: image?.mimeType ?? "",
      serviceId: typeof recognition.serviceId === "string" ? recognition.serviceId : null,
      lang: typeof recognition.lang === "string" && recognition.lang !== "" ? recognition.lang : "auto",
      modes: modesOf(recognition.modes),
      services: servicesOf(recognition.services),
      failure: failureOf(record.failure),
      recognizing: false,
      revision: 0,
      autoCopy: autoCopyOf(record.autoCopy),
      imported: record.source === "import",
    },
    captureFailure: null,
  });
  const text = typeof record.text === "string" ? record.text : "";
  // Added to the text shown: the readings of several pictures gathered in one.
  const { typed, recognized } = useOcrWindow.getState();
  const before = typed ?? recognized?.text ?? "";
  const gathered = record.append === true && before.trim() !== "" && text.trim() !== "" ? `${before}\n${text}` : text;
  const road: OcrRoad = restored ? "history" : record.source === "import" ? "image" : "screenshot";
  showText(key, record.append === true && text.trim() === "" ? before : gathered, road);
  return { accepted: true };
}

export interface ReRecognizeDeps {
  importImage(bytes: Uint8Array): Promise<ManagedImageHandle>;
  release(handle: ManagedImageHandle): Promise<unknown>;
  // "ocr.reRecognize" in the main window.
  send(args: Record<string, unknown>): Promise<unknown>;
  unavailable(reason: string): void;
}

function patch(key: string, revision: number, change: Partial<ScreenshotCapture>): boolean {
  const current = useScreenshotCapture.getState().capture;
  if (!current || current.key !== key || current.revision !== revision) return false;
  useScreenshotCapture.setState({ capture: { ...current, ...change } });
  return true;
}

// The shown picture read again in `lang`, by another service when one is
// given (in its default language); its text replaces the one shown (edits
// included), and a failure is shown in its place.
export async function reRecognizeCapture(lang: string, deps: ReRecognizeDeps, otherService?: string): Promise<void> {
  const capture = useScreenshotCapture.getState().capture;
  const serviceId = otherService ?? capture?.serviceId;
  if (!capture?.bytes || !serviceId) {
    deps.unavailable("missing-image-or-service");
    return;
  }
  const { key } = capture;
  const revision = capture.revision + 1;
  useScreenshotCapture.setState({
    capture: { ...capture, serviceId, revision, lang, recognizing: true, failure: null, autoCopy: null },
  });
  let handle: ManagedImageHandle | undefined;
  try {
    handle = await deps.importImage(capture.bytes);
    const answer = (await deps.send({
      serviceId,
      image: handle,
      lang,
      captureId: key,
      forceRefresh: true,
    })) as Record<string, unknown> | null;
    if (answer?.status === "done" && typeof answer.text === "string") {
      const read = typeof answer.lang === "string" ? answer.lang : lang;
      const modes = modesOf(answer.modes);
      const change = { recognizing: false, lang: read, autoCopy: autoCopyOf(answer.autoCopy) };
      if (!patch(key, revision, modes.length > 0 ? { ...change, modes } : change)) return;
      // A new key: the page takes it as a new text and translates it.
      showText(`${key}#${revision}`, answer.text);
      return;
    }
    patch(key, revision, {
      recognizing: false,
      failure: failureOf(answer?.failure) ?? { kind: "recognize_failed" },
    });
  } catch (error) {
    patch(key, revision, { recognizing: false, failure: recognitionFailureOf(error) });
  } finally {
    if (handle) await deps.release(handle).catch(() => undefined);
  }
}
