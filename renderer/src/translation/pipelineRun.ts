import { classifyStage, classifyStages, type ClassificationDeps } from "./classification";
import { runStage, stateIsUsable, type StageOutcome } from "./stageOutput";
import type { UsageRecorder } from "./usageLimits";
import type { FilteredStage, PipelineCallbacks, SourceState, Stage, TranslationContext } from "./types";

export type PipelineStrategy = "all" | "race" | "fallback";

export const progressIntervalMs = 5_000;

export interface PipelineRunOptions extends ClassificationDeps {
  strategy: PipelineStrategy;
  usage?: UsageRecorder;
  // A reusable cached result of a stage, if the translation window has one.
  lookupCachedResult?: (stage: Stage, context: TranslationContext) => Promise<SourceState | null> | SourceState | null;
  log?: (event: string, fields: Record<string, unknown>) => void;
  // Asked once, after classification and the cache lookup, before the first
  // service is called; false ends the run as cancelled.
  beforeServices?: () => Promise<boolean>;
  // The run's sources are known (classified, looked up in the cache, the
  // gate passed): told once, before any stage shows or runs.
  onReady?: (sourceIds: string[]) => void;
}

export interface PipelineResult {
  states: Map<string, SourceState>;
  completionOrder: string[];
  filtered: FilteredStage[];
  primarySourceId: string | null;
  cancelled: boolean;
}

function freshContext(context: TranslationContext): TranslationContext {
  return { ...context };
}

function whenPasses(stage: Stage, context: TranslationContext): boolean {
  if (!stage.when) return true;
  try {
    return stage.when(context) !== false;
  } catch {
    // A predicate that throws lets the stage run.
    return true;
  }
}

// Runs one request's stages with its strategy, then the fallback instances.
export async function runPipeline(
  context: TranslationContext,
  stages: Stage[],
  callbacks: PipelineCallbacks,
  options: PipelineRunOptions,
): Promise<PipelineResult> {
  const requestSignal = context.signal;
  const states = new Map<string, SourceState>();
  const completionOrder: string[] = [];
  const filtered: FilteredStage[] = [];
  const requestController = new AbortController();
  const onRequestAbort = () => requestController.abort(requestSignal.reason);
  if (requestSignal.aborted) requestController.abort(requestSignal.reason);
  else requestSignal.addEventListener("abort", onRequestAbort, { once: true });
  let cancelled = false;
  const cancelRequest = () => {
    cancelled = true;
    requestController.abort();
  };

  const progress = options.log
    ? setInterval(() => {
        const loading = [...states.values()].filter((state) => state.status === "loading").length;
        options.log?.("translation.engine.progress.step", { stage: "provider-wait", loading });
      }, progressIntervalMs)
    : null;

  const settle = (stage: Stage, outcome: StageOutcome) => {
    if (outcome.aborted) return;
    states.set(stage.id, outcome.state);
    completionOrder.push(stage.id);
    const rules = stage.conditions?.usageLimits;
    if (outcome.state.status === "done" && rules?.length && options.usage) {
      void options.usage.record(stage.capabilityInstanceRefKey, rules).catch(() => {});
    }
  };

  let gate: Promise<boolean> | undefined;
  const passesGate = () => {
    gate ??= options.beforeServices ? options.beforeServices() : Promise.resolve(true);
    return gate;
  };
  const run = async (
    stage: Stage,
    runContext: TranslationContext,
    signal: AbortSignal,
    stageCallbacks: PipelineCallbacks = callbacks,
  ): Promise<StageOutcome> => {
    if (!(await passesGate())) {
      cancelRequest();
      return {
        sourceId: stage.id,
        state: { status: "loading", results: [], failure: null },
        usable: false,
        aborted: true,
      };
    }
    states.set(stage.id, { status: "loading", results: [], failure: null });
    const outcome = await runStage(stage, stage.id, runContext, signal, stageCallbacks, {
      now: options.now,
      onRequestCancelled: cancelRequest,
    });
    settle(stage, outcome);
    return outcome;
  };

  let ready = false;
  // False when the gate gives the run up: nothing is shown then.
  const becomeReady = async (sourceIds: string[]): Promise<boolean> => {
    if (ready) return true;
    if (!(await passesGate())) {
      cancelRequest();
      return false;
    }
    ready = true;
    options.onReady?.(sourceIds);
    return true;
  };

  const markDone = (stage: Stage) => {
    const state: SourceState = { status: "done", results: [], failure: null };
    states.set(stage.id, state);
    completionOrder.push(stage.id);
    callbacks.onStatus(stage.id, "done");
  };

  // The usable cached results of these stages; a lookup that fails leaves
  // the run without hits.
  const lookupHits = async (candidates: Stage[], lookupContext: TranslationContext) => {
    const hits = new Map<string, SourceState>();
    const lookup = options.lookupCachedResult;
    if (!lookup || candidates.length === 0) return hits;
    try {
      const found = await Promise.all(candidates.map((stage) => lookup(stage, lookupContext)));
      candidates.forEach((stage, at) => {
        const cached = found[at];
        if (cached && stateIsUsable(cached)) hits.set(stage.id, cached);
      });
    } catch (error) {
      options.log?.("translation.engine.cache.recovered", { stage: "pre-pipeline", cause: String(error) });
      return new Map<string, SourceState>();
    }
    for (const id of hits.keys()) callbacks.onCacheHit?.(id);
    return hits;
  };

  // A cached result stands in for the stage's run.
  const showCached = (stage: Stage, cached: SourceState) => {
    const state: SourceState = { ...cached, fromHistory: true };
    states.set(stage.id, state);
    completionOrder.push(stage.id);
    callbacks.onStatus(stage.id, "loading");
    for (const block of state.results) callbacks.onResult(stage.id, block);
    if (state.translationCompleteness) callbacks.onTranslationCompleteness?.(stage.id, state.translationCompleteness);
    callbacks.onStatus(stage.id, state.status);
  };

  const processStages = stages.filter((stage) => stage.enabled && stage.stage === "process");
  let fallbackStages: Stage[] = [];
  let usableReached = false;
  let primarySourceId: string | null = null;

  try {
    if (options.strategy === "fallback") {
      fallbackStages = processStages.filter((stage) => stage.routing?.fallbackFor);
      const turns = processStages.filter((stage) => !stage.routing?.fallbackFor);
      // The stages still in the sequence when the first turn comes.
      const unfiltered = () =>
        turns.filter((stage) => !filtered.some((entry) => entry.id === stage.id)).map((stage) => stage.id);
      let first = true;
      for (const stage of turns) {
        if (requestController.signal.aborted) break;
        const runContext = first ? context : freshContext(context);
        const classified = await classifyStage(runContext, stage, options, true);
        if (classified.kind === "filtered") {
          filtered.push(classified.entry);
          callbacks.onFiltered?.([classified.entry]);
          continue;
        }
        const passes = whenPasses(stage, runContext);
        const cached = passes ? (await lookupHits([stage], runContext)).get(stage.id) : undefined;
        if (!(await becomeReady(unfiltered()))) break;
        if (!passes) {
          markDone(stage);
          continue;
        }
        if (cached) {
          showCached(stage, cached);
          usableReached = true;
          primarySourceId = stage.id;
          break;
        }
        first = false;
        const outcome = await run(stage, runContext, requestController.signal);
        if (outcome.usable) {
          usableReached = true;
          primarySourceId = stage.id;
          break;
        }
      }
      if (!requestController.signal.aborted) await becomeReady(unfiltered());
    } else {
      const classified = await classifyStages(context, processStages, options);
      fallbackStages = classified.fallbackStages;
      const passing = new Set(processStages.filter((stage) => whenPasses(stage, context)).map((stage) => stage.id));
      // Every candidate is looked up before any runs; a filtered stage with a
      // cached result is rescued and shown from it.
      const filteredStages = processStages.filter((stage) =>
        classified.filtered.some((entry) => entry.id === stage.id),
      );
      const hits = await lookupHits(
        [...classified.primaryStages, ...filteredStages].filter((stage) => passing.has(stage.id)),
        context,
      );
      const rescued = filteredStages.filter((stage) => hits.has(stage.id));
      const stillFiltered = classified.filtered.filter((entry) => !hits.has(entry.id));
      filtered.push(...stillFiltered);
      if (stillFiltered.length) callbacks.onFiltered?.(stillFiltered);
      const sources = [...classified.primaryStages, ...rescued];
      const runnable: Stage[] = [];
      const answered: Stage[] = [];
      // A run given up here aborts its request: the fallbacks below stay out too.
      const going = !requestController.signal.aborted && (await becomeReady(sources.map((stage) => stage.id)));
      for (const stage of going ? sources : []) {
        const cached = hits.get(stage.id);
        if (cached) {
          showCached(stage, cached);
          answered.push(stage);
        } else if (passing.has(stage.id)) runnable.push(stage);
        else markDone(stage);
      }
      if (going && options.strategy === "all") {
        await Promise.all(runnable.map((stage) => run(stage, context, requestController.signal)));
        primarySourceId = sources.map((stage) => stage.id).find((id) => stateIsUsable(states.get(id))) ?? null;
        usableReached = primarySourceId !== null;
      } else if (going) {
        // A cached result is usable: it wins the race before anything runs.
        primarySourceId = answered[0]?.id ?? (await runRace(runnable));
        usableReached = primarySourceId !== null;
      }
    }

    // Fallback instances: after "all" always; otherwise only without a usable result.
    if (!requestController.signal.aborted && (options.strategy === "all" || !usableReached)) {
      for (const stage of fallbackStages) {
        if (requestController.signal.aborted) break;
        const routing = stage.routing!.fallbackFor!;
        const on = routing.on?.length ? routing.on : ["error"];
        const triggers = new Set<string>();
        for (const [id, state] of states) {
          if (on.includes("error") && state.status === "error") triggers.add(id);
          if (on.includes("empty") && state.status === "done" && !stateIsUsable(state)) triggers.add(id);
        }
        if (on.includes("filtered")) for (const entry of filtered) triggers.add(entry.id);
        const refs = Array.isArray(routing.refs) ? routing.refs : [];
        const resolve = (ref: string) =>
          stages.find((candidate) => candidate.id === ref || candidate.capabilityInstanceRefKey === ref)?.id ?? ref;
        if (refs.length === 0 || !refs.every((ref) => triggers.has(ref) || triggers.has(resolve(ref)))) continue;
        const classified = await classifyStage(context, stage, options, true);
        if (classified.kind === "filtered") {
          filtered.push(classified.entry);
          callbacks.onFiltered?.([classified.entry]);
          continue;
        }
        callbacks.onSwitchedAttempt?.(stage.id, refs);
        const outcome = await run(stage, freshContext(context), requestController.signal);
        if (outcome.usable && primarySourceId === null) primarySourceId = stage.id;
      }
    }
  } finally {
    if (progress) clearInterval(progress);
    requestSignal.removeEventListener("abort", onRequestAbort);
  }

  return { states, completionOrder, filtered, primarySourceId, cancelled };

  async function runRace(runnable: Stage[]): Promise<string | null> {
    if (runnable.length === 0) return null;
    let winner: string | null = null;
    const controllers = new Map<string, AbortController>();
    const running = new Set(runnable.map((stage) => stage.id));
    const gated = (id: string): PipelineCallbacks => {
      const open = () => winner === null || winner === id;
      const forward = <A extends unknown[]>(fn: ((...args: A) => void) | undefined) =>
        fn
          ? (...args: A) => {
              if (open()) fn(...args);
            }
          : undefined;
      return {
        onStatus: forward(callbacks.onStatus.bind(callbacks))!,
        onResult: forward(callbacks.onResult.bind(callbacks))!,
        onResultUpdate: forward(callbacks.onResultUpdate?.bind(callbacks)),
        onStreamStart: forward(callbacks.onStreamStart?.bind(callbacks)),
        onError: forward(callbacks.onError?.bind(callbacks)),
        onFeedback: forward(callbacks.onFeedback?.bind(callbacks)),
        onTranslationCompleteness: forward(callbacks.onTranslationCompleteness?.bind(callbacks)),
        onExtensionTimingMilestone: forward(callbacks.onExtensionTimingMilestone?.bind(callbacks)),
      };
    };
    await new Promise<void>((resolve) => {
      for (const stage of runnable) {
        const controller = new AbortController();
        controllers.set(stage.id, controller);
        const onAbort = () => controller.abort();
        requestController.signal.addEventListener("abort", onAbort, { once: true });
        void run(stage, context, controller.signal, gated(stage.id)).then((outcome) => {
          requestController.signal.removeEventListener("abort", onAbort);
          running.delete(stage.id);
          if (winner === null && outcome.usable) {
            winner = stage.id;
            const others = [...running];
            callbacks.onFirstUsable?.(stage.id, others);
            for (const id of others) {
              controllers.get(id)?.abort();
              // A stage stopped for a winner leaves no source state behind.
              states.delete(id);
            }
            resolve();
          } else if (running.size === 0) {
            resolve();
          }
        });
      }
    });
    return winner;
  }
}
