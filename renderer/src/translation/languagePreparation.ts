import { isCancellation } from "../extensions/runtime/types";
import { conditionFacts, type ClassificationDeps } from "./classification";
import { evaluateConditions, type ConditionRecord } from "./conditions";
import type { CacheWriteTiming, DetectionCache } from "./detectionCache";
import type { Provider } from "./defaultSets";
import { isValidDetectedLanguage, languagesEqual, normalizeLanguage } from "./languageCodes";
import { capabilityRequestFor, detectStage } from "./stageRuns";
import type { CapabilityRunner } from "../extensions/runtime/types";
import type { TranslationContext } from "./types";

export interface DetectionActivity {
  engineId: string;
  kind: "builtin" | "capability";
  name: string;
  icon?: string;
}

export interface DetectionFailure {
  code:
    | "LANGUAGE_DETECTION_CAPABILITY_UNAVAILABLE"
    | "LANGUAGE_DETECTION_EXECUTION_FAILED"
    | "LANGUAGE_DETECTION_PREPARATION_FAILED";
  message: string;
}

// What the capability table knows of a language-detection capability instance.
export interface DetectionCapability {
  refKey: string;
  extensionId: string;
  capabilityId: string;
  templateId?: string;
  configHash?: string;
  name: string;
  icon?: string;
  enabled: boolean;
  configReady: boolean;
  instanceEnabled: boolean;
  kind: string;
  capabilityInstance: Record<string, unknown>;
  conditions?: ConditionRecord;
}

export interface LanguagePreparationDeps extends ClassificationDeps {
  engineId: string;
  providers: Provider[];
  platform: string;
  runner: CapabilityRunner;
  detectionCache: DetectionCache;
  // When the detection's own cache writes run; at once without it.
  cacheWrites?: CacheWriteTiming;
  // `detect_language` of the native side.
  detectLanguage: (text: string) => Promise<unknown>;
  builtinDetector?: (text: string) => Promise<string | null>;
  detectionCapability: (refKey: string) => DetectionCapability | null;
  onLanguageDetectionActivityChange?: (activity: DetectionActivity | null) => void;
  onLanguageDetectionFailure?: (failure: DetectionFailure) => void;
  onCapabilityCompletion?: (completion: { message: string; level: string }) => void;
  logDegraded?: (message: string, fields: Record<string, unknown>) => void;
}

export interface PreparedLanguages {
  sourceLang: string | null;
  targetLang: string;
  detectedLang: string | null;
  detectedBy: string | null;
  detectedAttribution?: { refKey: string; extensionId: string };
  // The target the run switched to: the text is already in the asked one.
  smartSwitchTarget?: string;
}

const hostProviderIds: Record<string, string> = {
  builtin: "host:language-detection:builtin",
  "windows-els": "host:language-detection:windows-els",
};

// Detects the source language when it is not given, then applies the smart switch.
// It may change the context's source and target languages.
export async function prepareLanguages(
  context: TranslationContext,
  deps: LanguagePreparationDeps,
): Promise<PreparedLanguages> {
  const before = { sourceLang: context.sourceLang, targetLang: context.targetLang };
  if (context.sourceLang !== null) {
    return { sourceLang: context.sourceLang, targetLang: context.targetLang, detectedLang: null, detectedBy: null };
  }
  const fail = (failure: DetectionFailure) => {
    deps.logDegraded?.("language detection degraded", { code: failure.code, message: failure.message });
    deps.onLanguageDetectionFailure?.(failure);
  };
  try {
    let engine = deps.engineId;
    let capability: DetectionCapability | null = null;
    if (!["none", "builtin", "windows-els"].includes(engine)) {
      capability = deps.detectionCapability(engine);
      if (capability?.conditions) {
        const outcome = evaluateConditions(
          capability.conditions,
          await conditionFacts(context, capability.conditions, engine, deps),
          "all",
        );
        if (!outcome.passed) engine = "none";
      }
    }
    let detected: string | null = null;
    let detectedBy: string | null = null;
    let attribution: PreparedLanguages["detectedAttribution"];
    const trimmed = context.text.trim();
    const activity = (value: DetectionActivity | null) => deps.onLanguageDetectionActivityChange?.(value);

    if (engine === "builtin" || engine === "windows-els") {
      const provider = deps.providers.find((entry) => entry.ref.providerId === hostProviderIds[engine]);
      const identity =
        provider && provider.status === "ready"
          ? { provider: provider.capabilityInstanceRefKey, platform: deps.platform, cacheVersion: "1", text: trimmed }
          : null;
      const name = engine === "builtin" ? "builtin" : (provider?.name ?? "windows-els");
      try {
        detected = await deps.detectionCache.detect(
          identity,
          context.signal,
          async () => {
            activity({ engineId: engine, kind: "builtin", name });
            try {
              if (engine === "builtin") return (await deps.builtinDetector?.(trimmed)) ?? null;
              const answer = await deps.detectLanguage(trimmed);
              return typeof answer === "string" && answer.trim() ? answer.trim() : null;
            } finally {
              activity(null);
            }
          },
          deps.cacheWrites,
        );
        if (detected) detectedBy = name;
      } catch (error) {
        if (isCancellation(error) || context.signal.aborted) throw error;
        fail({ code: "LANGUAGE_DETECTION_EXECUTION_FAILED", message: String((error as Error)?.message ?? error) });
      }
    } else if (engine !== "none") {
      const usable =
        capability &&
        capability.kind === "language-detection" &&
        capability.enabled &&
        capability.configReady &&
        capability.instanceEnabled;
      if (!usable || !capability) {
        fail({
          code: "LANGUAGE_DETECTION_CAPABILITY_UNAVAILABLE",
          message: `No language detection stage for ${engine}`,
        });
      } else {
        const stage = detectStage(deps.runner, {
          refKey: capability.refKey,
          capabilityId: capability.capabilityId,
          capabilityInstance: capability.capabilityInstance,
        });
        try {
          const prepared = await stage.prepare(context, context.signal);
          const request = capabilityRequestFor(
            {
              refKey: capability.refKey,
              capabilityId: capability.capabilityId,
              capabilityInstance: capability.capabilityInstance,
            },
            context,
            "language-detection",
            context.signal,
          );
          const identity =
            capability.templateId && capability.instanceEnabled
              ? {
                  provider: capability.refKey,
                  extensionId: capability.extensionId,
                  capabilityId: capability.capabilityId,
                  templateId: capability.templateId,
                  configHash: capability.configHash ?? null,
                  preparedConfiguration: prepared.cacheIdentity,
                  input: request.input,
                  sourceProcess: context.sourceProcess,
                }
              : null;
          const reporter = {
            onFeedback: (feedback: { message: string; level: string }) => deps.onCapabilityCompletion?.(feedback),
            onTranslationCompleteness: () => {},
            onTimingMilestone: () => {},
          };
          detected = await deps.detectionCache.detect(
            identity,
            context.signal,
            async () => {
              activity({ engineId: engine, kind: "capability", name: capability.name, icon: capability.icon });
              try {
                return (await stage.runPrepared(prepared, reporter))?.lang ?? null;
              } finally {
                activity(null);
              }
            },
            deps.cacheWrites,
          );
          if (detected) {
            detectedBy = capability.name;
            attribution = { refKey: capability.refKey, extensionId: capability.extensionId };
          }
        } catch (error) {
          if (isCancellation(error) || context.signal.aborted) throw error;
          fail({ code: "LANGUAGE_DETECTION_EXECUTION_FAILED", message: String((error as Error)?.message ?? error) });
        }
      }
    }

    if (detected && isValidDetectedLanguage(detected)) context.sourceLang = normalizeLanguage(detected);
    else detected = null;
    const alternate = context.alternateTargetLang;
    let switched = false;
    if (
      alternate &&
      context.sourceLang &&
      languagesEqual(context.sourceLang, context.targetLang) &&
      !languagesEqual(alternate, context.sourceLang)
    ) {
      context.targetLang = normalizeLanguage(alternate) ?? alternate;
      switched = true;
    }
    const result: PreparedLanguages = {
      sourceLang: context.sourceLang,
      targetLang: context.targetLang,
      detectedLang: detected ? context.sourceLang : null,
      detectedBy: detected ? detectedBy : null,
    };
    if (switched) result.smartSwitchTarget = context.targetLang;
    if (detected && attribution) result.detectedAttribution = attribution;
    return result;
  } catch (error) {
    context.sourceLang = before.sourceLang;
    context.targetLang = before.targetLang;
    if (isCancellation(error) || context.signal.aborted) throw error;
    fail({ code: "LANGUAGE_DETECTION_PREPARATION_FAILED", message: String((error as Error)?.message ?? error) });
    return { sourceLang: null, targetLang: before.targetLang, detectedLang: null, detectedBy: null };
  }
}
