// The OCR bus commands the main window owns: a capture the OCR window shows,
// read again by the service and recognition language the user picked, and a
// capture of the OCR history opened in the OCR window.
import type { BusCommandDefinition } from "../core/bus/commandBus";
import { isManagedImageHandle } from "../core/managedImages";
import type { ReRecognizeAnswer, ReRecognizeRequest } from "./screenshotOcr/screenshotOcrSession";

export interface OcrBusDeps {
  reRecognize(request: ReRecognizeRequest): Promise<ReRecognizeAnswer>;
  restoreCapture(captureId: string): Promise<unknown>;
}

// {serviceId, image, lang, captureId, forceRefresh}; results are not cached,
// so every request reads the picture anew and forceRefresh changes nothing.
export function reRecognizeRequestOf(args: unknown): ReRecognizeRequest {
  const record = (args && typeof args === "object" ? args : {}) as Record<string, unknown>;
  if (!isManagedImageHandle(record.image)) throw new Error("ocr.reRecognize requires a managed image");
  if (typeof record.captureId !== "string" || record.captureId === "")
    throw new Error("ocr.reRecognize requires a capture id");
  if (record.serviceId !== null && record.serviceId !== undefined && typeof record.serviceId !== "string")
    throw new Error("ocr.reRecognize requires a text service id");
  return {
    serviceId: typeof record.serviceId === "string" && record.serviceId !== "" ? record.serviceId : null,
    image: record.image,
    lang: typeof record.lang === "string" && record.lang !== "" ? record.lang : "auto",
    captureId: record.captureId,
  };
}

export function ocrBusCommands(deps: OcrBusDeps): BusCommandDefinition[] {
  return [
    { id: "ocr.reRecognize", senders: ["ocr"], run: (args) => deps.reRecognize(reRecognizeRequestOf(args)) },
    // The History page's "Open": the main window's own.
    {
      id: "ocr.restoreCapture",
      senders: [],
      run: (args) => {
        const captureId = (args as { captureId?: unknown } | null)?.captureId;
        if (typeof captureId !== "string" || captureId === "")
          throw new Error("ocr.restoreCapture requires a capture id");
        return deps.restoreCapture(captureId);
      },
    },
  ];
}
