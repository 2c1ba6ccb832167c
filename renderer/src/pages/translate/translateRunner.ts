// The Translate section's road: the configured translator instances as
// providers and stages, one pipeline request per press, results folded into
// what the page shows.
import { invoke } from "../../core/bridge";
import { log } from "../../core/log";
import {
  getMainExtensionRuntime,
  readTranslationSetting,
  whenMainExtensionRuntime,
} from "../../shared/mainExtensionRuntime";
import {
  capabilityInstancesByInstance,
  capabilityValuesOf,
  listCapabilityInstances,
  listInstances,
  serviceValuesOf,
} from "../../extensions/instances/instanceRecords";
import { materializeRuntimeConfig } from "../../extensions/runtime/runtimeConfig";
import { DetectionCache } from "../../translation/detectionCache";
import { windowBrowserContext, windowUsageRecorder } from "../../translation/routingFacts";
import { resolveDefaultSet, resolveTargets, type DefaultSet, type Provider } from "../../translation/defaultSets";
import type { CapabilityTableEntry } from "../../translation/stageBuilding";
import { runTranslationRequest, type TranslationPipelineDeps } from "../../translation/translationPipeline";
import type { ResultBlock, SourceFailure } from "../../translation/types";
import type { EngineDeps } from "../../translation/run/translationEngine";
import type { DetectionCapability } from "../../translation/languagePreparation";
import type { SourceDescription } from "../../translation/run/translationHistoryWriter";
import { serviceDisplayName } from "../services/serviceNames";
import { extensionMessages } from "../services/extensionMessages";
import { localText } from "../services/manifestFields";

export interface TranslatorService {
  refKey: string;
  instanceId: string;
  extensionId: string;
  name: string;
}

// Every enabled capability instance of one kind of an active runtime, or only
// the one of `refKey`.
function capabilityServices(kind: "translation" | "language-detection", refKey?: string): TranslatorService[] {
  const started = getMainExtensionRuntime();
  if (!started) return [];
  const out: TranslatorService[] = [];
  // One pass over the capability instances, not one per instance: a press lists them several times.
  const capabilityInstances = capabilityInstancesByInstance();
  for (const instance of listInstances()) {
    if (!instance.enabled) continue;
    const metadata = started.runtime.getExtensionMetadata(instance.extensionId);
    for (const record of capabilityInstances.get(instance.id) ?? []) {
      if (refKey !== undefined && record.refKey !== refKey) continue;
      const capability = metadata?.capabilities.find((entry) => entry.id === record.capabilityId);
      if (capability?.kind !== kind || !record.enabled) continue;
      out.push({
        refKey: record.refKey,
        instanceId: instance.id,
        extensionId: instance.extensionId,
        name: serviceDisplayName(instance.extensionId, instance.id, instance.name, metadata?.name),
      });
    }
  }
  return out;
}

// Every enabled translation capability instance of an active runtime.
export const translatorServices = (): TranslatorService[] => capabilityServices("translation");
export const detectorServices = (): TranslatorService[] => capabilityServices("language-detection");

// The instance's capability table, or only its entry for `refKey`: a run
// describes its one source, and each entry makes its configuration afresh.
function capabilityEntries(instanceId: string, refKey?: string): CapabilityTableEntry[] {
  const runtime = getMainExtensionRuntime()?.runtime;
  const instance = listInstances().find((record) => record.id === instanceId);
  if (!runtime || !instance) return [];
  const metadata = runtime.getExtensionMetadata(instance.extensionId);
  const records = listCapabilityInstances(instanceId);
  return (refKey === undefined ? records : records.filter((record) => record.refKey === refKey)).flatMap((record) => {
    const capability = metadata?.capabilities.find((entry) => entry.id === record.capabilityId);
    if (!capability) return [];
    return [
      {
        refKey: record.refKey,
        capabilityId: record.capabilityId,
        kind: capability.kind,
        displayName: capability.label ?? capability.id,
        capabilityInstance: materializeRuntimeConfig(capability.preferences, capabilityValuesOf(record)),
        configReady: true,
        enabled: record.enabled,
        languages: capability.languages,
        ...(record.conditions ? { conditions: record.conditions } : {}),
        ...(record.routing ? { routing: record.routing } : {}),
      },
    ];
  });
}

const emptySet = (capability: "translation" | "language-detection"): DefaultSet => ({
  capability,
  strategy: "fallback",
  members: [],
});

// The detectors the program itself brings; the system's detector is the default one.
const hostDetectors: Provider[] = [
  { providerId: "host:language-detection:windows-els", name: "Windows language detection" },
  { providerId: "host:language-detection:builtin", name: "builtin" },
  { providerId: "host:language-detection:none", name: "none" },
].map(({ providerId, name }) => ({
  capabilityInstanceRefKey: providerId,
  capability: "language-detection",
  input: "text",
  status: "ready",
  ref: { source: "host", providerId },
  name,
}));

const detectionDefaultSet: DefaultSet = {
  capability: "language-detection",
  strategy: "provider",
  members: [{ capabilityInstanceRefKey: "host:language-detection:windows-els", enabled: true }],
};

// A language-detection capability instance as the detection engine sees it.
function detectionCapabilityOf(refKey: string): DetectionCapability | null {
  for (const service of capabilityServices("language-detection", refKey)) {
    const entry = capabilityEntries(service.instanceId, refKey)[0];
    if (!entry) return null;
    return {
      refKey,
      extensionId: service.extensionId,
      capabilityId: entry.capabilityId,
      name: service.name,
      enabled: entry.enabled !== false,
      configReady: entry.configReady,
      instanceEnabled: true,
      kind: entry.kind ?? "",
      capabilityInstance: entry.capabilityInstance,
      ...(entry.conditions ? { conditions: entry.conditions } : {}),
    };
  }
  return null;
}

// The system's detector: its tag, or null when it names none.
async function detectWithSystem(text: string): Promise<string | null> {
  const answer = await invoke<{ lang?: unknown }>("detectLanguage", { text });
  return typeof answer?.lang === "string" && answer.lang.trim() !== "" ? answer.lang.trim() : null;
}

let detectionCache: DetectionCache | undefined;

// The enabled capability instances and the program's own detectors.
function providers(): Provider[] {
  return [
    ...(["translation", "language-detection"] as const).flatMap((capability) =>
      capabilityServices(capability).map(
        (service): Provider => ({
          capabilityInstanceRefKey: service.refKey,
          capability,
          input: "text",
          status: "ready",
          ref: { source: "service-capability" },
          name: service.name,
        }),
      ),
    ),
    ...hostDetectors,
  ];
}

export interface DefaultSetRouting {
  refKeys: string[];
  // A fallback set shows each service once its turn comes.
  oneAfterAnother: boolean;
}

// The services the translation default set sends a text to now, in its
// order: the pipeline routes the run itself, this tells the page which
// sources to expect.
export function defaultSetRouting(): DefaultSetRouting {
  const known = providers();
  const set = resolveDefaultSet(
    readTranslationSetting("translation.defaultSet"),
    emptySet("translation"),
    known,
    "translation",
  );
  const { capabilityInstanceRefKeys } = resolveTargets({ set, providers: known, inputType: "text" });
  return { refKeys: capabilityInstanceRefKeys, oneAfterAnother: set.strategy === "fallback" };
}

function pipelineDeps(): TranslationPipelineDeps {
  const started = getMainExtensionRuntime();
  if (!started) throw new Error("The extension runtime is not running in this window.");
  const { runtime, derivedCache } = started;
  detectionCache ??= new DetectionCache({ cache: derivedCache, now: Date.now });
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
    settingsDefaults: { translation: emptySet("translation"), languageDetection: detectionDefaultSet },
    providers,
    serviceInstance: (instanceId) => {
      const record = listInstances().find((entry) => entry.id === instanceId);
      return record
        ? { id: record.id, extensionId: record.extensionId, enabled: record.enabled, name: record.name }
        : undefined;
    },
    isOnline: () => navigator.onLine,
    browserContext: windowBrowserContext(),
    usage: windowUsageRecorder(),
    platform: "windows",
    detectionCache,
    detectLanguage: detectWithSystem,
    log: (event, fields) => log.degraded(event, fields),
    detectionCapability: detectionCapabilityOf,
  };
}

export interface TranslationView {
  blocks: ResultBlock[];
  failure: SourceFailure | null;
  // "incomplete": the text shown is only part of the answer (the stream was
  // cut off, or failed after some text arrived).
  status: "idle" | "loading" | "done" | "incomplete" | "error" | "cancelled";
  completeness?: string;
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
      text: request.text,
      sourceLang: request.sourceLang,
      targetLang: request.targetLang,
      capabilityInstanceRefKeys: [request.refKey],
      skipDefaultRouting: true,
      strategy: "fallback",
      correlationId: crypto.randomUUID(),
      trigger: "main-window",
    },
    signal,
    pipelineDeps(),
    {
      onStatus: (_id, status) => {
        if (signal.aborted) return;
        if (status === "error") view.status = "error";
        else if (status === "partial") view.status = "incomplete";
        else if (status === "done") view.status = view.failure ? "error" : view.completeness ? "incomplete" : "done";
        publish();
      },
      onTranslationCompleteness: (_id, value) => {
        if (signal.aborted) return;
        view.completeness = value;
        if (view.status === "done") view.status = "incomplete";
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
  if (view.status === "loading") view.status = view.failure ? "error" : view.completeness ? "incomplete" : "done";
  publish();
}

// --- the engine's road: the pipeline with the page's services ---

export function describeSource(refKey: string): SourceDescription | undefined {
  for (const service of capabilityServices("translation", refKey)) {
    const entry = capabilityEntries(service.instanceId, refKey)[0];
    if (!entry) return undefined;
    return {
      id: refKey,
      capabilityInstanceRefKey: refKey,
      serviceInstanceId: service.instanceId,
      extensionId: service.extensionId,
      capabilityId: entry.capabilityId,
      name: service.name,
      capabilityDisplayName: localText(entry.displayName, extensionMessages(service.extensionId)),
      capabilityInstance: entry.capabilityInstance,
    };
  }
  return undefined;
}

export const runForEngine: EngineDeps["run"] = async (request, signal, callbacks, lookupCached) => {
  // A run asked for right after the start waits for the main window's runtime;
  // once it is there, the run goes on in the press's own turn, before the page
  // renders the press.
  if (!getMainExtensionRuntime()) await whenMainExtensionRuntime();
  const deps = pipelineDeps();
  if (lookupCached) deps.lookupCachedResult = (stage) => lookupCached(stage.id);
  // A default-set run is routed by the pipeline over the set, with the set's
  // strategy; members it leaves out (disabled, not ready) are not the run's
  // sources, so their reasons stay out of the page and the history.
  const routed = request.defaultRouting === true;
  const expected = new Set(request.capabilityInstanceRefKeys);
  const source = (id: string) => !routed || expected.has(id);
  const result = await runTranslationRequest(
    {
      text: request.text,
      sourceLang: request.sourceLang,
      targetLang: request.targetLang,
      ...(routed
        ? {}
        : {
            capabilityInstanceRefKeys: request.capabilityInstanceRefKeys,
            skipDefaultRouting: true,
            strategy: request.strategy ?? (request.capabilityInstanceRefKeys.length > 1 ? "all" : "fallback"),
          }),
      correlationId: request.correlationId,
      trigger: request.trigger ?? "main-window",
    },
    signal,
    deps,
    {
      onStatus: (id, status) => source(id) && callbacks.onStatus(id, status),
      onResult: (id, block) =>
        source(id) && callbacks.onResult(id, block as Record<string, unknown> & { type: string }, true),
      onResultUpdate: (id, operation) =>
        source(id) && callbacks.onResult(id, operation.item as Record<string, unknown> & { type: string }, true),
      onError: (id, failure) => source(id) && callbacks.onError(id, failure),
      onTranslationCompleteness: (id, value) => source(id) && callbacks.onTranslationCompleteness(id, value),
      onLanguages: (languages) => {
        if (languages.detectedLang) callbacks.onDetectedLanguage?.(languages.detectedLang);
        callbacks.onLanguages?.(languages);
      },
      onLanguageDetectionActivityChange: (activity) => callbacks.onLanguageDetectionActivity?.(activity),
      onSkipped: (entries) => callbacks.onSkipped?.(entries.filter((entry) => source(entry.id))),
      onFiltered: (entries) => callbacks.onFiltered?.(entries.filter((entry) => source(entry.id))),
      onSwitchedAttempt: (id, triggeredBy) => source(id) && callbacks.onSwitchedAttempt?.(id, triggeredBy),
      onCacheHit: (id) => source(id) && callbacks.onCacheHit?.(id),
      onReady: (ids) => callbacks.onReady?.(ids.filter(source)),
      ...(callbacks.checkpoint ? { checkpoint: callbacks.checkpoint } : {}),
    },
  );
  return {
    states: routed ? new Map([...result.states].filter(([id]) => source(id))) : result.states,
    completionOrder: result.completionOrder,
    primarySourceId: result.primarySourceId,
    cancelled: result.cancelled,
    languageFiltered: result.filtered.some((entry) => entry.reason === "language"),
  };
};
