// The OCR bus commands the main window owns: a capture the OCR window shows,
// read again by the service and recognition language the user picked.
import type { BusCommandDefinition } from "../core/bus/commandBus";
import { isManagedImageHandle } from "../core/managedImages";
import type { ReRecognizeAnswer, ReRecognizeRequest } from "./screenshotOcr/screenshotOcrSession";

export interface OcrBusDeps {
  reRecognize(request: ReRecognizeRequest): Promise<ReRecognizeAnswer>;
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
  return [{ id: "ocr.reRecognize", senders: ["ocr"], run: (args) => deps.reRecognize(reRecognizeRequestOf(args)) }];
}
