// The main window's extension runtime as OCR services: the enabled OCR
// capability instances of active extension instances, and a recognition
// through one of them.
import { currentUiLanguage } from "../../core/i18n/textCatalogue";
import { type ManagedImageHandle, readManagedImage } from "../../core/managedImages";
import { builtinTranslations, discoverBuiltinExtensions } from "../../extensions/builtin/registry";
import { installedTranslations } from "../../extensions/packages/installedExtensions";
import {
  capabilityValuesOf,
  listCapabilityInstances,
  listInstances,
  serviceValuesOf,
} from "../../extensions/instances/instanceRecords";
import { materializeRuntimeConfig } from "../../extensions/runtime/runtimeConfig";
import { getMainExtensionRuntime } from "../../shared/mainExtensionRuntime";
import type { OcrService } from "../../shared/ocrServiceResolution";
import {
  type ExtensionOcrSource,
  type ExtensionReading,
  extensionOcrService,
  readingOfTerminal,
} from "./extensionOcrServices";

// "%mode.en%" names a text of the extension's message table: a bundled
// extension's, or the one an installed extension's package brought.
function labeller(extensionId: string): (text: string) => string {
  const extension = discoverBuiltinExtensions().extensions.find((entry) => entry.extensionId === extensionId);
  const messages = extension
    ? builtinTranslations(extension, currentUiLanguage())
    : (installedTranslations(extensionId) ?? {});
  return (text) => {
    const match = /^%(.+)%$/.exec(text);
    return match ? (messages[match[1]!] ?? "") : text;
  };
}

function ocrSources(): ExtensionOcrSource[] {
  const runtime = getMainExtensionRuntime()?.runtime;
  if (!runtime) return [];
  const sources: ExtensionOcrSource[] = [];
  for (const instance of listInstances()) {
    const status = runtime.getInstanceStatus(instance.id);
    if (!instance.enabled || (status !== "active" && status !== "evicted")) continue;
    const metadata = runtime.getExtensionMetadata(instance.extensionId);
    const label = labeller(instance.extensionId);
    for (const record of listCapabilityInstances(instance.id)) {
      const capability = metadata?.capabilities.find((entry) => entry.id === record.capabilityId);
      if (capability?.kind !== "ocr" || capability.input !== "image" || !record.enabled) continue;
      const name = (instance.id === `${instance.extensionId}#default` && label(String(metadata?.name ?? ""))) || "";
      sources.push({
        refKey: record.refKey,
        instanceId: instance.id,
        extensionId: instance.extensionId,
        capabilityId: record.capabilityId,
        name: name || instance.name || instance.extensionId,
        capability,
      });
    }
  }
  return sources;
}

export function extensionOcrServices(): OcrService[] {
  return ocrSources().map((source) => extensionOcrService(source, labeller(source.extensionId)));
}

// The picture's bytes go into the sandbox; the capability's answer is
// checked against its declared layout by the instance host.
export async function recognizeWithExtension(
  image: ManagedImageHandle,
  lang: string,
  serviceId: string,
): Promise<ExtensionReading> {
  const started = getMainExtensionRuntime();
  const source = ocrSources().find((entry) => entry.refKey === serviceId);
  if (!started || !source) throw new Error(`OCR service ${serviceId} is not available`);
  const { runtime } = started;
  const instance = listInstances().find((entry) => entry.id === source.instanceId);
  const metadata = runtime.getExtensionMetadata(source.extensionId);
  const config = materializeRuntimeConfig(metadata?.service?.preferences, instance ? serviceValuesOf(instance) : {});
  if (JSON.stringify(runtime.getInstanceConfig(source.instanceId)) !== JSON.stringify(config))
    runtime.updateInstanceConfig(source.instanceId, config);
  const record = listCapabilityInstances(source.instanceId).find((entry) => entry.refKey === serviceId);
  const bytes = await readManagedImage(image);
  const terminal = await runtime.runCapabilityInstance({
    refKey: serviceId,
    capabilityId: source.capabilityId,
    capabilityKind: "ocr",
    inputType: "image",
    capabilityInstance: materializeRuntimeConfig(
      source.capability.preferences,
      record ? capabilityValuesOf(record) : {},
    ),
    context: {
      image: bytes,
      imageWidth: image.width,
      imageHeight: image.height,
      mimeType: image.mimeType,
      recognitionMode: lang,
    },
  });
  return readingOfTerminal(terminal);
}
