// Translations asked for by the other windows run in the main window's one
// engine: the translation panel and the capsule start, cancel and read a run
// over the bus, and its stream comes back to them as notices.
import type { BusCommandContext, BusCommandDefinition } from "../../core/bus/commandBus";
import { KindedError } from "../../core/failureKinds";
import type {
  EngineAnswer,
  EngineRequest,
  LookupWordsRequest,
  ProviderRefAnswer,
  ProviderRefRequest,
} from "../../translation/run/translationEngine";
import { isLifecycle } from "../../translation/run/windowChecks";

export interface ExecutionEngine {
  translate(request: EngineRequest): Promise<EngineAnswer>;
  cancel(correlationId?: string): void;
  snapshotOf(correlationId?: string): Record<string, unknown> | null;
  translateProviderRef(request: ProviderRefRequest): Promise<ProviderRefAnswer>;
  closePresentation(correlationId: string): boolean;
  lookupWords(request: LookupWordsRequest): Promise<EngineAnswer>;
}

// Where the translation default set sends a text now: its services in order,
// and whether they take turns (a fallback set) or all run at once.
export interface DefaultRouting {
  refKeys: string[];
  oneAfterAnother: boolean;
}

export interface ExecutionContext {
  engine(): ExecutionEngine;
  // The default set's routing for a request that names no service; waits for the services to load.
  defaultRouting(): Promise<DefaultRouting>;
  reuseHistory(): boolean;
}

export const executionSenders = ["translation", "capsule", "ocr"] as const;
const streamTargets: readonly string[] = ["translation", "capsule", "ocr"];

export const missingTextText = "translate.execution.start needs a text to translate";
export const missingTargetText = "translate.execution.start needs a target language";
export const noServicesText = "no translation service is enabled";
export const retryMissingTextText = "translate.execution.startProviderRef needs a text to translate";
export const retryMissingTargetText = "translate.execution.startProviderRef needs a target language";
export const missingProviderRefText =
  "translate.execution.startProviderRef needs the providerRef of the source to run again";
export const missingCorrelationIdText =
  "translate.execution.startProviderRef needs the correlationId of the run it belongs to";
export const lookupNeedsWordsText = "translate.engine.lookupWords needs words, each a text that is not blank";
export const lookupNeedsTargetText = "translate.engine.lookupWords needs a target language";
export const lookupNeedsIdText = "translate.engine.lookupWords needs the correlationId of the lookup";
export const lookupContextText = "translate.engine.lookupWords takes its context as a text";
export const closeNeedsIdText = "translate.execution.closePresentation needs the correlationId of the run it closes";

const textOf = (value: unknown) => (typeof value === "string" ? value : undefined);
const listOf = (value: unknown) =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string") : undefined;

// A caller names the windows that hear the run among the ones that can show
// it; the caller itself always hears it.
function targetsFor(args: Record<string, unknown>, sender: string): string[] | undefined {
  const asked = listOf(args.eventTargets)?.filter((target) => streamTargets.includes(target));
  const base =
    asked && asked.length > 0
      ? asked
      : args.skipShowTranslationWindow === true
        ? ["translation", "capsule"]
        : ["translation"];
  return base.includes(sender) || sender === "main" ? base : [...base, sender];
}

export async function requestFrom(
  argsIn: unknown,
  context: BusCommandContext,
  execution: ExecutionContext,
): Promise<EngineRequest> {
  const args = (argsIn ?? {}) as Record<string, unknown>;
  const text = textOf(args.text);
  if (!text || text.trim() === "") throw new KindedError("bad-request", missingTextText);
  const targetLang = textOf(args.targetLang);
  if (!targetLang) throw new KindedError("bad-request", missingTargetText);
  const named = listOf(args.capabilityInstanceRefKeys) ?? [];
  // A request that names no service goes where the default set routes it,
  // with the set's own strategy, as a text typed in the main window does.
  const routing = named.length > 0 ? undefined : await execution.defaultRouting();
  const refKeys = routing ? routing.refKeys : named;
  if (refKeys.length === 0) throw new KindedError("no-services", noServicesText);
  const strategy: EngineRequest["strategy"] = routing?.oneAfterAnother ? "fallback" : "all";
  return {
    correlationId: textOf(args.correlationId),
    text,
    sourceLang: textOf(args.sourceLang) ?? null,
    targetLang,
    capabilityInstanceRefKeys: refKeys,
    ...(routing ? { defaultRouting: true, strategy } : {}),
    trigger: textOf(args.trigger) ?? (context.sender === "capsule" ? "mini-retranslate" : "keyboard"),
    reuseHistory: execution.reuseHistory(),
    forceRefresh: args.forceRefresh === true,
    skipShowTranslationWindow: args.skipShowTranslationWindow === true,
    eventTargets: targetsFor(args, context.sender),
    // How the translation window shows the run (a show the caller made already).
    ...(textOf(args.openIntent) ? { openIntent: textOf(args.openIntent) } : {}),
    ...(textOf(args.revealIntent) ? { revealIntent: textOf(args.revealIntent) } : {}),
    ...(isLifecycle(args.existingShowState)
      ? { existingShowState: { version: args.existingShowState.version, intent: args.existingShowState.intent } }
      : {}),
    ...(args.allowUnfocusedVisible === true ? { allowUnfocusedVisible: true } : {}),
    ...(textOf(args.panelSessionId) ? { panelSessionId: textOf(args.panelSessionId) } : {}),
    ...(args.skipUpdatePanel === true ? { skipUpdatePanel: true } : {}),
  };
}

export function providerRefRequestFrom(
  argsIn: unknown,
  context: BusCommandContext,
  execution: ExecutionContext,
): ProviderRefRequest {
  const args = (argsIn ?? {}) as Record<string, unknown>;
  const text = textOf(args.text);
  if (!text || text.trim() === "") throw new KindedError("bad-request", retryMissingTextText);
  const targetLang = textOf(args.targetLang);
  if (!targetLang) throw new KindedError("bad-request", retryMissingTargetText);
  const providerRef = textOf(args.providerRef);
  if (!providerRef) throw new KindedError("bad-request", missingProviderRefText);
  const correlationId = textOf(args.correlationId);
  if (!correlationId) throw new KindedError("bad-request", missingCorrelationIdText);
  return {
    text,
    sourceLang: textOf(args.sourceLang) ?? null,
    targetLang,
    providerRef,
    correlationId,
    historyCardId: textOf(args.historyCardId),
    forceRefresh: args.forceRefresh === true,
    reuseHistory: typeof args.reuseHistory === "boolean" ? args.reuseHistory : execution.reuseHistory(),
    eventTargets: targetsFor(args, context.sender),
  };
}

export async function lookupRequestFrom(
  argsIn: unknown,
  context: BusCommandContext,
  execution: ExecutionContext,
): Promise<LookupWordsRequest> {
  const args = (argsIn ?? {}) as Record<string, unknown>;
  const words = Array.isArray(args.words) ? args.words : [];
  if (words.length === 0 || !words.every((word) => typeof word === "string" && word.trim() !== ""))
    throw new KindedError("bad-request", lookupNeedsWordsText);
  const targetLang = textOf(args.targetLang);
  if (!targetLang) throw new KindedError("bad-request", lookupNeedsTargetText);
  const correlationId = textOf(args.correlationId);
  if (!correlationId) throw new KindedError("bad-request", lookupNeedsIdText);
  if (args.context !== undefined && args.context !== null && typeof args.context !== "string")
    throw new KindedError("bad-request", lookupContextText);
  const named = listOf(args.capabilityInstanceRefKeys) ?? [];
  // Without named services the lookup goes where the default set routes a
  // text, with the set's own strategy.
  const routing = named.length > 0 ? undefined : await execution.defaultRouting();
  const refKeys = routing ? routing.refKeys : named;
  if (refKeys.length === 0) throw new KindedError("no-services", noServicesText);
  const contextText = textOf(args.context)?.trim();
  return {
    words: (words as string[]).map((word) => word.trim()),
    ...(contextText ? { context: contextText } : {}),
    sourceLang: textOf(args.sourceLang) ?? null,
    targetLang,
    correlationId,
    capabilityInstanceRefKeys: refKeys,
    ...(routing ? { defaultRouting: true, strategy: routing.oneAfterAnother ? "fallback" : "all" } : {}),
    reuseHistory: typeof args.reuseHistory === "boolean" ? args.reuseHistory : execution.reuseHistory(),
    ...(textOf(args.translationOrigin) ? { translationOrigin: textOf(args.translationOrigin) } : {}),
    eventTargets: targetsFor(args, context.sender),
  };
}

function answerOf(answer: EngineAnswer): Record<string, unknown> {
  if (answer.kind === "cancelled") return { kind: "cancelled" };
  return {
    kind: "completed",
    primarySourceId: answer.primarySourceId,
    completionOrder: answer.completionOrder,
    sources: answer.sources,
  };
}

export function executionBusCommands(execution: ExecutionContext): BusCommandDefinition[] {
  const idOf = (args: unknown) => textOf((args as Record<string, unknown> | null)?.correlationId);
  return [
    {
      id: "translate.execution.start",
      senders: executionSenders,
      run: async (args, context) =>
        answerOf(await execution.engine().translate(await requestFrom(args, context, execution))),
    },
    {
      id: "translate.execution.cancel",
      senders: executionSenders,
      run: (args) => {
        execution.engine().cancel(idOf(args));
        return null;
      },
    },
    {
      id: "translate.execution.startProviderRef",
      senders: executionSenders,
      run: (args, context) => execution.engine().translateProviderRef(providerRefRequestFrom(args, context, execution)),
    },
    {
      id: "translate.execution.closePresentation",
      senders: executionSenders,
      run: (args) => {
        const correlationId = idOf(args);
        if (!correlationId) throw new KindedError("bad-request", closeNeedsIdText);
        return { closed: execution.engine().closePresentation(correlationId) };
      },
    },
    {
      id: "translate.engine.lookupWords",
      senders: executionSenders,
      run: async (args, context) =>
        answerOf(await execution.engine().lookupWords(await lookupRequestFrom(args, context, execution))),
    },
    {
      id: "translate.execution.getSnapshot",
      senders: executionSenders,
      sensitive: true,
      run: (args) => execution.engine().snapshotOf(idOf(args)),
    },
  ];
}
