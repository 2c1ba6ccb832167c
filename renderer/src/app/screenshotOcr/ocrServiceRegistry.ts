// The OCR services of the main window: the system's engine (its languages
// asked once per page; an engine that cannot list them still reads in the
// user profile's languages, "auto") and the extensions' OCR capabilities,
// the user's default first.
import { invoke } from "../../core/bridge";
import { log } from "../../core/log";
import { settingsStore } from "../../core/stores";
import { nativeOcrService, ocrDefaultSetKey, type OcrService } from "../../shared/ocrServiceResolution";
import { extensionOcrServices } from "./extensionOcrRuntime";
import { orderByDefaultSet } from "./extensionOcrServices";

let nativeService: Promise<OcrService> | undefined;

export function ocrServices(): Promise<OcrService[]> {
  nativeService ??= invoke("nativeOcrSupportedLanguages")
    .catch((error: unknown) => {
      log.degraded("[ocr.service-resolution.degraded]", { stage: "native_languages", error: String(error) });
      nativeService = undefined;
      return null;
    })
    .then(nativeOcrService);
  return nativeService.then((service) =>
    orderByDefaultSet([service, ...extensionOcrServices()], settingsStore.get<unknown>(ocrDefaultSetKey)),
  );
}
