// The services each default set can hold, as the main window knows them:
// the translators and detectors of the running extensions, the program's own
// detectors, the system's OCR engine and the extensions' OCR capabilities.
import { onUiLanguageChange } from "../core/i18n/textCatalogue";
import { detectorServices, translatorServices } from "../pages/translate/translateRunner";
import {
  announceDefaultSetServicesChanged,
  provideDefaultSetServices,
  windowsDetectorRef,
  type DefaultSetService,
} from "../shared/defaultSetServices";
import { whenMainExtensionRuntime } from "../shared/mainExtensionRuntime";
import { nativeOcrServiceId } from "../shared/ocrServiceResolution";
import { extensionOcrServices } from "./screenshotOcr/extensionOcrRuntime";

const hostDetectors: DefaultSetService[] = [
  { refKey: windowsDetectorRef, name: "settings.defaultSets.detector.windows", builtin: true },
  { refKey: "host:language-detection:builtin", name: "settings.defaultSets.detector.builtin", builtin: true },
  { refKey: "host:language-detection:none", name: "settings.defaultSets.detector.none", builtin: true },
];

export function provideMainDefaultSetServices(): void {
  provideDefaultSetServices((capability) => {
    if (capability === "translation")
      return translatorServices().map((service) => ({ refKey: service.refKey, name: service.name }));
    if (capability === "ocr")
      return [
        { refKey: nativeOcrServiceId, name: "settings.defaultSets.systemOcr", builtin: true },
        ...extensionOcrServices().map((service) => ({ refKey: service.id, name: service.name ?? service.id })),
      ];
    return [...hostDetectors, ...detectorServices().map((service) => ({ refKey: service.refKey, name: service.name }))];
  });
  // The services' names are the interface language's: a new one names them again
  // in the lists already shown (Settings, where the language is picked).
  onUiLanguageChange(announceDefaultSetServicesChanged);
  // The extensions load after the window: their services are listed once they run.
  void whenMainExtensionRuntime().then((started) =>
    started?.bootstrap.finally(announceDefaultSetServicesChanged).catch(() => undefined),
  );
}
