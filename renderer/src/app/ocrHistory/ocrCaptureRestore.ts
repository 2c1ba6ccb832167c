// A screen capture from the OCR history opened in the OCR window: its stored
// picture as a new managed image, its newest reading and the language it was
// read in, so that it can be corrected, translated and read again there.
import type { SqlDatabase } from "../../core/db";
import type { ManagedImageHandle } from "../../core/managedImages";
import type { StoredOcrResult } from "../../history/ocrCaptureHistory";
import type { OcrService } from "../../shared/ocrServiceResolution";

export const storedCaptureMissingText = (captureId: string) => `no OCR capture ${captureId} in the history`;

export interface CaptureRestoreDeps {
  db(): SqlDatabase;
  results(captureId: string): Promise<StoredOcrResult[]>;
  importImage(managedPath: string): Promise<ManagedImageHandle>;
  release(image: ManagedImageHandle): Promise<unknown>;
  services(): Promise<OcrService[]>;
  // Resolves once the OCR window has read the picture.
  deliver(payload: Record<string, unknown>): Promise<void>;
}

export async function openStoredCapture(captureId: string, deps: CaptureRestoreDeps): Promise<{ opened: true }> {
  const [capture] = await deps
    .db()
    .select<{ image_path: string }>("SELECT image_path FROM ocr_captures WHERE id = ?", [captureId]);
  if (!capture) throw new Error(storedCaptureMissingText(captureId));
  const newest = (await deps.results(captureId)).at(-1);
  const services = await deps.services().catch(() => [] as OcrService[]);
  const [service] = services;
  const image = await deps.importImage(capture.image_path);
  try {
    await deps.deliver({
      id: captureId,
      text: newest?.recognizedText ?? "",
      image,
      qrCodes: [],
      recognition: {
        serviceId: service?.id ?? null,
        lang: newest?.lang ?? "auto",
        modes: service?.modes ?? [],
        services: services.map((entry) => ({ id: entry.id, name: entry.name ?? entry.id })),
      },
    });
  } finally {
    await deps.release(image).catch(() => undefined);
  }
  return { opened: true };
}
