// The Translate section's road: the configured translator instances as
// providers and stages, one pipeline request per press, results folded into
// what the page shows.
import { getMainExtensionRuntime, readTranslationSetting } from "../../shared/mainExtensionRuntime";
import { listCapabilityInstances, listInstances, serviceValuesOf } from "../../extensions/instances/instanceRecords";
import { materializeRuntimeConfig } from "../../extensions/runtime/extensionRuntime";
import { DetectionCache } from "../../translation/detectionCache";
import type { DefaultSet, Provider } from "../../translation/defaultSets";
import type { CapabilityTableEntry } from "../../translation/stageBuilding";
import { runTranslationRequest, type TranslationPipelineDeps } from "../../translation/translationPipeline";
import type { ResultBlock, SourceFailure } from "../../translation/types";

export interface TranslatorService {
  refKey: string;
  instanceId: string;
  extensionId: string;
  name: string;
}

// Every enabled translation capability instance of an active runtime.
export function translatorServices(): TranslatorService[] {
  const started = getMainExtensionRuntime();
  if (!started) return [];
  const out: TranslatorService[] = [];
  for (const instance of listInstances()) {
    if (!instance.enabled) continue;
    const metadata = started.runtime.getExtensionMetadata(instance.extensionId);
    for (const record of listCapabilityInstances(instance.id)) {
      const capability = metadata?.capabilities.find((entry) => entry.id === record.capabilityId);
      if (capability?.kind !== "translation" || !record.enabled) continue;
      out.push({ refKey: record.refKey, instanceId: instance.id, extensionId: instance.extensionId, name: instance.name });
    }
  }
  return out;
}

function capabilityEntries(instanceId: string): CapabilityTableEntry[] {
  const runtime = getMainExtensionRuntime()?.runtime;
  const instance = listInstances().find((record) => record.id === instanceId);
  if (!runtime || !instance) return [];
  const metadata = runtime.getExtensionMetadata(instance.extensionId);
  return listCapabilityInstances(instanceId).flatMap((record) => {
    const capability = metadata?.capabilities.find((entry) => entry.id === record.capabilityId);
    if (!capability) return [];
    return [{
      refKey: record.refKey,
      capabilityId: record.capabilityId,
      kind: capability.kind,
      displayName: capability.label ?? capability.id,
      capabilityInstance: materializeRuntimeConfig(capability.preferences, record.values),
      configReady: true,
      enabled: record.enabled,
      languages: capability.languages,
    }];
  });
}

const emptySet = (capability: "translation" | "language-detection"): DefaultSet => ({ capability, strategy: "fallback", members: [] });

let detectionCache: DetectionCache | undefined;

function pipelineDeps(): TranslationPipelineDeps {
  const started = getMainExtensionRuntime();
  if (!started) throw new Error("The extension runtime is not running in this window.");
  const { runtime, derivedCache } = started;
  detectionCache ??= new DetectionCache({ cache: derivedCache, now: Date.now });
  const providers = (): Provider[] =>
    translatorServices().map((service) => ({
      capabilityInstanceRefKey: service.refKey, capability: "translation", input: "text", status: "ready",
      ref: { source: "service-capability" }, name: service.name,
    }));
  return {
    runner: runtime,
    hostOf: (instanceId) => runtime.getInstanceHost(instanceId),
    entriesOf: capabilityEntries,
    runtimeConfigOf: (instance) => {
      const record = listInstances().find((entry) => entry.id === instance.id);
      const metadata = runtime.getExtensionMetadata(instance.extensionId);
      return materializeRuntimeConfig(metadata?.service?.preferences, record ? serviceValuesOf(record) : {});
    },
    pushConfig: (instanceId, config) => runtime.updateInstanceConfig(instanceId, config),
    now: Date.now,
    readSetting: readTranslationSetting,
    settingsDefaults: { translation: emptySet("translation"), languageDetection: emptySet("language-detection") },
    providers,
    serviceInstance: (instanceId) => {
      const record = listInstances().find((entry) => entry.id === instanceId);
      return record ? { id: record.id, extensionId: record.extensionId, enabled: record.enabled, name: record.name } : undefined;
    },
    isOnline: () => navigator.onLine,
    platform: "windows",
    detectionCache,
    detectLanguage: async () => null,
    detectionCapability: () => null,
  };
}

export interface TranslationView {
  blocks: ResultBlock[];
  failure: SourceFailure | null;
  status: "idle" | "loading" | "done" | "error";
}

// One request; `onView` gets every change of what the page shows.
export async function translateText(
  request: { text: string; sourceLang: string | null; targetLang: string; refKey: string },
  signal: AbortSignal,
  onView: (view: TranslationView) => void,
): Promise<void> {
  const view: TranslationView = { blocks: [], failure: null, status: "loading" };
  const publish = () => onView({ ...view, blocks: [...view.blocks] });
  publish();
  const place = (block: ResultBlock) => {
    const index = view.blocks.findIndex((existing) => existing.type === block.type);
    if (index >= 0) view.blocks[index] = block;
    else view.blocks.push(block);
    publish();
  };
  const result = await runTranslationRequest(
    {
      text: request.text, sourceLang: request.sourceLang, targetLang: request.targetLang,
      capabilityInstanceRefKeys: [request.refKey], skipDefaultRouting: true, strategy: "fallback",
      correlationId: crypto.randomUUID(), trigger: "main-window",
    },
    signal,
    pipelineDeps(),
    {
      onStatus: (_id, status) => {
        if (signal.aborted) return;
        if (status === "error") view.status = "error";
        else if (status === "done" || status === "partial") view.status = view.failure ? "error" : "done";
        publish();
      },
      onResult: (_id, block) => !signal.aborted && place(block),
      onResultUpdate: (_id, operation) => !signal.aborted && place(operation.item),
      onError: (_id, failure) => {
        if (signal.aborted) return;
        view.failure = failure;
        view.status = "error";
        publish();
      },
    },
  );
  if (signal.aborted || result.cancelled) return;
  if (view.status === "loading") view.status = view.failure ? "error" : "done";
  publish();
}

