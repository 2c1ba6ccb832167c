// A screenshot the main window recognised, as the OCR window shows it: the
// picture beside the text and the QR codes found in it. The text itself goes
// to the page's recognised text, where it is edited and translated.
import { create } from "zustand";
import { isManagedImageHandle, type ManagedImageHandle, readManagedImage } from "../../core/managedImages";
import { acceptRecognizedText } from "./ocrWindowState";

export interface ScreenshotCapture {
  key: string;
  url: string | null; // a blob URL of the picture, null when it could not be read
  width: number;
  height: number;
  qrCodes: string[];
}

export const useScreenshotCapture = create<{ capture: ScreenshotCapture | null }>(() => ({ capture: null }));

export interface ScreenshotCaptureDeps {
  read(handle: ManagedImageHandle): Promise<Uint8Array>;
  showBytes(bytes: Uint8Array, mimeType: string): string;
  forget(url: string): void;
}

const browserDeps: ScreenshotCaptureDeps = {
  read: readManagedImage,
  showBytes: (bytes, mimeType) => URL.createObjectURL(new Blob([bytes as BlobPart], { type: mimeType })),
  forget: (url) => URL.revokeObjectURL(url),
};

// {id, text, image, qrCodes}: the picture is read before the answer, so the
// sender may give its lease back once this resolves.
export async function acceptScreenshotCapture(
  args: unknown,
  deps: ScreenshotCaptureDeps = browserDeps,
): Promise<{ accepted: boolean }> {
  const record = (args ?? {}) as Record<string, unknown>;
  const key = typeof record.id === "string" && record.id !== "" ? record.id : crypto.randomUUID();
  if (useScreenshotCapture.getState().capture?.key === key) return { accepted: true };
  const image = isManagedImageHandle(record.image) ? record.image : null;
  let url: string | null = null;
  if (image)
    url = await deps
      .read(image)
      .then((bytes) => deps.showBytes(bytes, image.mimeType))
      .catch(() => null);
  const qrCodes = (Array.isArray(record.qrCodes) ? record.qrCodes : [])
    .map((code) => (code as { text?: unknown })?.text)
    .filter((text): text is string => typeof text === "string" && text !== "");
  const previous = useScreenshotCapture.getState().capture;
  if (previous?.url) deps.forget(previous.url);
  useScreenshotCapture.setState({
    capture: { key, url, width: image?.width ?? 0, height: image?.height ?? 0, qrCodes },
  });
  acceptRecognizedText({ id: key, text: typeof record.text === "string" ? record.text : "" });
  return { accepted: true };
}
