import { parseCapabilityRefKey } from "../extensions/runtime/capabilityRef";
import type { CapabilityRunner } from "../extensions/runtime/types";
import type { BrowserContextSource } from "./browserContext";
import {
  detectionEngineOf,
  parseDefaultSet,
  resolveDefaultSet,
  resolveTargets,
  translationStrategyOf,
  type DefaultSet,
  type Provider,
  type SkippedTarget,
} from "./defaultSets";
import type { DetectionCache } from "./detectionCache";
import { heldCacheWrites } from "./heldCacheWrites";
import { withReason } from "../core/serviceFailures";
import { prepareLanguages, type LanguagePreparationDeps, type PreparedLanguages } from "./languagePreparation";
import { runPipeline, type PipelineResult, type PipelineStrategy } from "./pipelineRun";
import { buildStages, workflowStage, type StageBuildingDeps, type ServiceInstanceRecord } from "./stageBuilding";
import { buildTranslationContext, type TranslationRequest } from "./translationContext";
import type { UsageRecorder } from "./usageLimits";
import type { PipelineCallbacks, SourceState, Stage, TranslationContext } from "./types";

export interface TranslationPipelineDeps extends Omit<StageBuildingDeps, "runner"> {
  runner: CapabilityRunner;
  now: () => number;
  readSetting: (key: string) => unknown;
  settingsDefaults: { translation: DefaultSet; languageDetection: DefaultSet };
  providers: () => Provider[];
  serviceInstance: (instanceId: string) => ServiceInstanceRecord | undefined;
  isOnline: () => boolean;
  platform: string;
  detectionCache: DetectionCache;
  detectLanguage: LanguagePreparationDeps["detectLanguage"];
  detectionCapability: LanguagePreparationDeps["detectionCapability"];
  builtinDetector?: LanguagePreparationDeps["builtinDetector"];
  browserContext?: BrowserContextSource;
  usage?: UsageRecorder;
  startWorkflow?: (workflowId: string, text: string, signal: AbortSignal) => Promise<unknown>;
  lookupCachedResult?: (stage: Stage, context: TranslationContext) => Promise<SourceState | null> | SourceState | null;
  log?: (event: string, fields: Record<string, unknown>) => void;
}

export interface TranslationRequestCallbacks extends PipelineCallbacks {
  onSkipped?(entries: SkippedTarget[]): void;
  onLanguages?(languages: PreparedLanguages): void;
  onLanguageDetectionActivityChange?: LanguagePreparationDeps["onLanguageDetectionActivityChange"];
  onLanguageDetectionFailure?: LanguagePreparationDeps["onLanguageDetectionFailure"];
  // Asked after the languages are prepared and before the first service is
  // called; false ends the request before any service runs.
  checkpoint?(point: "languages" | "services"): Promise<boolean>;
  // The sources the run goes on with, once classified and looked up in the
  // cache, before any of them shows or runs.
  onReady?(sourceIds: string[]): void;
}

export interface TranslationRunResult extends PipelineResult {
  context: TranslationContext;
  languages: PreparedLanguages;
  skipped: SkippedTarget[];
}

// One request: targets, stages, languages, classification, the run and its fallbacks.
export async function runTranslationRequest(
  request: TranslationRequest,
  signal: AbortSignal,
  deps: TranslationPipelineDeps,
  callbacks: TranslationRequestCallbacks,
): Promise<TranslationRunResult> {
  const context = buildTranslationContext(request, {
    alternateTargetLang: deps.readSetting("translation.alternateTargetLang") as string | undefined,
    isOnline: deps.isOnline(),
    signal,
  });
  const providers = deps.providers();
  const set = resolveDefaultSet(
    deps.readSetting("translation.defaultSet"),
    deps.settingsDefaults.translation,
    providers,
    "translation",
  );
  const strategy: PipelineStrategy = request.strategy ?? translationStrategyOf(set);
  const targets = resolveTargets({
    set,
    providers,
    explicitRefKeys: request.capabilityInstanceRefKeys,
    skipDefaultRouting: request.skipDefaultRouting,
    inputType: "text",
  });

  const skipped: SkippedTarget[] = [...targets.skipped];
  const instanceIds: string[] = [];
  const workflowStages: Stage[] = [];
  for (const target of targets.targets) {
    const ref = parseCapabilityRefKey(target.refKey);
    if (ref?.ownerType === "service" && !instanceIds.includes(ref.ownerId)) instanceIds.push(ref.ownerId);
    if (ref?.ownerType === "workflow" && deps.startWorkflow) {
      const start = deps.startWorkflow;
      workflowStages.push(
        workflowStage(target.refKey, target.provider?.name ?? ref.ownerId, (text, stageSignal) =>
          start(ref.ownerId, text, stageSignal),
        ),
      );
    }
  }
  const instances = instanceIds
    .map((id) => deps.serviceInstance(id))
    .filter((instance): instance is ServiceInstanceRecord => !!instance);
  const built = buildStages(instances, deps, targets.capabilityInstanceRefKeys);
  skipped.push(...built.skipped);

  if (skipped.length) callbacks.onSkipped?.(skipped);
  // Once the run's sources are told, before anything runs: the skipped ones
  // with their reasons, instances without stages as done.
  const ready = (sourceIds: string[]) => {
    callbacks.onReady?.(sourceIds);
    for (const entry of skipped) {
      for (const id of entry.capabilityInstanceRefKeys ?? [entry.id]) {
        callbacks.onStatus(id, "error");
        callbacks.onError?.(id, withReason({ message: entry.reason }, context.isOnline));
      }
    }
    for (const instanceId of built.noStages) callbacks.onStatus(instanceId, "done");
  };

  const detectionSet =
    parseDefaultSet(deps.readSetting("languageDetection.defaultSet"), "language-detection") ??
    deps.settingsDefaults.languageDetection;
  const cacheWrites = heldCacheWrites();
  try {
    const languages = await prepareLanguages(context, {
      engineId: detectionEngineOf(detectionSet, providers),
      providers,
      platform: deps.platform,
      runner: deps.runner,
      detectionCache: deps.detectionCache,
      cacheWrites: cacheWrites.hold,
      detectLanguage: deps.detectLanguage,
      builtinDetector: deps.builtinDetector,
      detectionCapability: deps.detectionCapability,
      now: deps.now,
      browserContext: deps.browserContext,
      usage: deps.usage,
      onLanguageDetectionActivityChange: callbacks.onLanguageDetectionActivityChange,
      onLanguageDetectionFailure: callbacks.onLanguageDetectionFailure,
      logDegraded: deps.log,
    });
    callbacks.onLanguages?.(languages);
    if (callbacks.checkpoint && !(await callbacks.checkpoint("languages")))
      return {
        states: new Map(),
        completionOrder: [],
        filtered: [],
        primarySourceId: null,
        cancelled: true,
        context,
        languages,
        skipped,
      };

    // Service and workflow stages in the order the targets were selected.
    const candidates = [...built.stages.filter((stage) => stage.stage === "process"), ...workflowStages];
    const stages = targets.capabilityInstanceRefKeys
      .map((refKey) => candidates.find((stage) => stage.capabilityInstanceRefKey === refKey))
      .filter((stage): stage is Stage => stage !== undefined);
    const result = await runPipeline(context, stages, cacheWrites.releasingOnAnswer(callbacks), {
      strategy,
      now: deps.now,
      browserContext: deps.browserContext,
      usage: deps.usage,
      lookupCachedResult: deps.lookupCachedResult,
      log: deps.log,
      ...(callbacks.checkpoint ? { beforeServices: () => callbacks.checkpoint!("services") } : {}),
      onReady: ready,
    });
    return { ...result, context, languages, skipped };
  } finally {
    cacheWrites.release();
  }
}
