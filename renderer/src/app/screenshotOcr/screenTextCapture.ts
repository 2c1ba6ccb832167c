// A screenshot taken for a workflow: the person drags a box, its text is read
// and handed to the workflow instead of the OCR window. What it answers, and
// why it gave no text.
import type { ManagedImageHandle } from "../../core/managedImages";
import type { RecognitionFailure } from "../../shared/recognitionFailure";

export interface QrCode {
  text: string;
  box: { x: number; y: number; width: number; height: number };
}

export interface ScreenTextRequest {
  // The OCR service and language; the user's default where absent.
  serviceId?: string | null;
  lang?: string | null;
  // Kept in the OCR history (under its retention setting), naming the
  // workflow run and step it was taken for.
  saveHistory?: boolean;
  workflowSource?: { runId: string; stepPath: string };
  // Called once the overlay has ended and the person has the screen again.
  onPresentationReady?: () => void;
}

export interface ScreenImageRequest {
  onPresentationReady?: () => void;
}

// A picture of the selected area; the caller gives the image back.
export type ScreenImageAnswer = { kind: "success"; image: ManagedImageHandle } | { kind: "cancelled" };

// The service that read the picture, and in which language.
export interface ScreenTextExecution {
  serviceId: string;
  language: string;
}

export type ScreenTextAnswer =
  | { kind: "success"; text: string; qrCodes: QrCode[]; execution: ScreenTextExecution }
  | { kind: "no_result"; text: ""; qrCodes: []; execution: ScreenTextExecution }
  | { kind: "cancelled" };

// "disabled": OCR is switched off in the settings; "in-progress": another
// screenshot was being taken; "capture": the screen area could not be
// captured (the system's reason); "recognition": the picture could not be read.
export type ScreenTextFailureKind = "disabled" | "in-progress" | "capture" | "recognition";

export class ScreenTextError extends Error {
  constructor(
    readonly kind: ScreenTextFailureKind,
    message: string,
    readonly reason: string | null = null,
    readonly recognition?: RecognitionFailure,
  ) {
    super(message);
    this.name = "ScreenTextError";
  }
}

export const ocrDisabledKey = "ocr.error.disabled";

// A text capture while OCR is switched off; its message is the catalogue key.
export class OcrDisabledError extends ScreenTextError {
  constructor() {
    super("disabled", ocrDisabledKey);
    this.name = "OcrDisabledError";
  }
}
