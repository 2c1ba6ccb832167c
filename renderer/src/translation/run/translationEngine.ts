// One translation run at a time per window: a new request supersedes the
// running one, cancel ends it; results stream to the windows that show
// them; every finished result goes to the history and the library.
import type { SkippedTarget } from "../defaultSets";
import type { PreparedLanguages } from "../languagePreparation";
import type { FilteredStage, SourceFailure, SourceState } from "../types";
import { ResultStream, type StreamSink } from "./resultStream";
import { RunHistory, type HistorySink, type SourceDescription } from "./translationHistoryWriter";
import { windowChecks, type GiveUpReason, type TranslationWindowPort, type WindowLifecycle } from "./windowChecks";

export const cancelledIdMemory = 128;

export interface EngineRequest {
  correlationId?: string;
  text: string;
  sourceLang: string | null;
  targetLang: string;
  capabilityInstanceRefKeys: string[];
  strategy?: "all" | "race" | "fallback";
  // The sources are the translation default set's, routed by it: the keys
  // above are what the set selects now.
  defaultRouting?: boolean;
  trigger?: string;
  translationOrigin?: string;
  saveToHistory?: boolean;
  reuseHistory?: boolean;
  forceRefresh?: boolean;
  eventTargets?: string[];
  skipShowTranslationWindow?: boolean;
  // A dictionary lookup of words: stored as a lookup, announced as one.
  operation?: "translate" | "lookup";
  context?: string;
  // How the translation window shows the run, and when the run gives up on it.
  openIntent?: string;
  revealIntent?: string;
  existingShowState?: WindowLifecycle;
  allowUnfocusedVisible?: boolean;
  panelSessionId?: string;
  skipUpdatePanel?: boolean;
}

// The dictionary lookup of words, with an optional sentence they stand in.
export interface LookupWordsRequest {
  words: string[];
  context?: string;
  sourceLang: string | null;
  targetLang: string;
  correlationId: string;
  capabilityInstanceRefKeys: string[];
  // Set when the services came from the default set, with the set's strategy.
  defaultRouting?: boolean;
  strategy?: "all" | "fallback";
  reuseHistory?: boolean;
  translationOrigin?: string;
  eventTargets?: string[];
}

export interface RunCallbacks {
  onStatus(sourceId: string, status: SourceState["status"]): void;
  onResult(sourceId: string, block: Record<string, unknown> & { type: string }, replace: boolean): void;
  onError(sourceId: string, failure: SourceFailure): void;
  onTranslationCompleteness(sourceId: string, value: string): void;
  // The source language a detector named for a run asked with none.
  onDetectedLanguage?(lang: string): void;
  // The languages the run goes on with, after detection and a smart switch.
  onLanguages?(languages: PreparedLanguages): void;
  onLanguageDetectionActivity?(activity: unknown): void;
  onSkipped?(entries: SkippedTarget[]): void;
  onFiltered?(entries: FilteredStage[]): void;
  // A fallback source run because the sources it stands in for failed.
  onSwitchedAttempt?(sourceId: string, triggeredBy: string[]): void;
  onCacheHit?(sourceId: string): void;
  // The sources the run goes on with, classified and looked up in the cache,
  // before any of them shows or runs: the windows hear of the run here.
  onReady?(sourceIds: string[]): void;
  // Asked after the languages are prepared and again before the first
  // service is called: false gives the run up.
  checkpoint?(point: "languages" | "services"): Promise<boolean>;
}

export interface RunOutcome {
  states: Map<string, SourceState>;
  completionOrder: string[];
  primarySourceId: string | null;
  cancelled: boolean;
  // Stages were left out because they do not take the source language.
  languageFiltered?: boolean;
}

export const noLanguageSourceLine = "[engine.translate] no translation source supports the detected language";

export interface EngineDeps {
  run(
    request: EngineRequest & { correlationId: string },
    signal: AbortSignal,
    callbacks: RunCallbacks,
    lookupCached: ((sourceId: string) => Promise<SourceState | null>) | null,
  ): Promise<RunOutcome>;
  describe(sourceId: string): SourceDescription | undefined;
  configHash(source: SourceDescription): Promise<string>;
  history: HistorySink | null;
  // A source's history retention; "none" keeps none of its results. Absent: it keeps them.
  historyRetention?(source: SourceDescription): string;
  sink: StreamSink;
  schedule(run: () => void, ms: number): () => void;
  now(): number;
  track?(event: string, props: Record<string, unknown>): void;
  log(line: string, fields?: Record<string, unknown>): void;
  // A line at the unavailable level: the run could do nothing the person asked.
  logUnavailable?(line: string): void;
  // The translation window the runs show in; absent: no run shows a window.
  window?: TranslationWindowPort;
  // A run that gave up on its window says why.
  logGiveUp?(reason: GiveUpReason, fields: Record<string, unknown>): void;
}

// The panel's retry of one source of a run it shows.
export interface ProviderRefRequest {
  text: string;
  sourceLang: string | null;
  targetLang: string;
  providerRef: string;
  correlationId: string;
  historyCardId?: string;
  forceRefresh?: boolean;
  reuseHistory?: boolean;
  eventTargets?: string[];
}

export type ProviderRefAnswer =
  { kind: "cancelled" } | { kind: "unknown-source" } | { kind: "completed"; sourceId: string; source: SourceState };

export type EngineAnswer =
  | { kind: "cancelled" }
  | {
      kind: "completed";
      sources: Record<string, SourceState>;
      completionOrder: string[];
      primarySourceId: string | null;
    };

// The origin a trigger names, for the usage events; none means no events.
export function translationOriginOf(request: Pick<EngineRequest, "translationOrigin" | "trigger">): string | null {
  if (request.translationOrigin) return request.translationOrigin;
  const trigger = (request.trigger ?? "").trim().toLowerCase();
  if (trigger === "keyboard" || trigger === "mini-retranslate" || trigger === "main-window") return "manual";
  if (trigger === "clipboard") return "clipboard";
  if (trigger === "ocr") return "ocr_capture";
  if (trigger === "workflow") return "workflow";
  if (trigger === "cursor_lookup" || trigger === "cursor-lookup") return "cursor_lookup";
  if (
    ["double-click", "drag-select", "long-press", "shift-click-select", "text-selection", "triple-click"].includes(
      trigger,
    )
  )
    return "selection";
  return null;
}

export function durationBucket(ms: number): string {
  if (ms < 1000) return "<1s";
  if (ms < 3000) return "1-3s";
  if (ms < 10_000) return "3-10s";
  if (ms < 30_000) return "10-30s";
  return ">=30s";
}

// What the run's snapshot holds besides the source results.
interface SnapshotFields {
  text: string;
  sourceLang: string | null;
  targetLang: string;
  sourceIds: string[];
  sourceSelectionMode: "default-set" | "explicit";
  sourceMeta: Record<string, { name: string }>;
  skipped: SkippedTarget[];
  filtered: FilteredStage[];
  cacheHitIds: string[];
  detectedLang?: string;
  detectedBy?: string;
  languageDetectionActivity?: unknown;
  languageDetectionAttribution?: unknown;
  attempts: AttemptRecord[];
  skipUpdatePanel: boolean;
  panelSessionId?: string;
  isWordLookup?: boolean;
}

export interface AttemptRecord {
  sourceId: string;
  kind: "switched";
  triggeredBy: string[];
}

export interface ResponseTiming {
  startedAtMs: number;
  firstResultAtMs?: number;
  endedAtMs?: number;
  durationMs?: number;
}

interface ActiveRun {
  correlationId: string;
  request: EngineRequest;
  controller: AbortController;
  stream: ResultStream;
  states: Map<string, SourceState>;
  fields: SnapshotFields;
  timings: Map<string, ResponseTiming>;
  analytics: { origin: string | null; startedAt: number; engineCount: number; done: boolean };
}

// The run a window still shows after it ended: a retry of one of its sources
// goes on counting its stream's revisions.
interface Presentation {
  correlationId: string;
  stream: ResultStream;
  states: Map<string, SourceState>;
}

interface SingleSourceRun {
  correlationId: string;
  controller: AbortController;
  sequence: number;
}

export class TranslationEngine {
  private active: ActiveRun | undefined;
  private readonly cancelled: string[] = [];
  private presentation: Presentation | undefined;
  private readonly singleSource = new Map<string, SingleSourceRun>();
  private singleSourceSequence = 0;

  constructor(private readonly deps: EngineDeps) {}

  private readonly keepsHistory = (source: SourceDescription) => this.deps.historyRetention?.(source) !== "none";

  get currentCorrelationId(): string | undefined {
    return this.active?.correlationId;
  }

  // The running run's snapshot, a copy; none when no run (or another one) is active.
  snapshotOf(correlationId?: string): Record<string, unknown> | null {
    const run = this.active;
    if (!run || (correlationId !== undefined && run.correlationId !== correlationId)) return null;
    return this.snapshot(run, null, false, run.stream.streamRevision);
  }

  async translate(input: EngineRequest): Promise<EngineAnswer> {
    const correlationId = input.correlationId ?? crypto.randomUUID();
    const request = { ...input, correlationId };
    const cancelledAt = this.cancelled.indexOf(correlationId);
    if (cancelledAt >= 0) {
      this.cancelled.splice(cancelledAt, 1);
      return { kind: "cancelled" };
    }
    if (this.active) {
      this.completeAnalytics(this.active, "superseded");
      this.active.controller.abort();
      this.active.stream.discard();
    }
    this.abortSingleSource();
    const targets =
      input.eventTargets ?? (input.skipShowTranslationWindow ? ["translation", "capsule"] : ["translation"]);
    // A default set that takes turns names its first service; each later one
    // joins the windows when its turn comes, so a service the run never
    // reaches is never shown.
    const routedInTurns = input.defaultRouting === true && input.strategy === "fallback";
    const run: ActiveRun = {
      correlationId,
      request,
      controller: new AbortController(),
      stream: new ResultStream(correlationId, targets, this.deps.sink, this.deps.schedule),
      states: new Map(),
      fields: {
        text: input.text,
        sourceLang: input.sourceLang,
        targetLang: input.targetLang,
        sourceIds: routedInTurns ? input.capabilityInstanceRefKeys.slice(0, 1) : [...input.capabilityInstanceRefKeys],
        sourceSelectionMode: input.defaultRouting === true ? "default-set" : "explicit",
        // Windows that show the run know the sources by these names only.
        sourceMeta: Object.fromEntries(
          input.capabilityInstanceRefKeys.map((id) => [id, { name: this.deps.describe(id)?.name ?? id }]),
        ),
        skipped: [],
        filtered: [],
        cacheHitIds: [],
        attempts: [],
        skipUpdatePanel: input.skipUpdatePanel === true,
        ...(input.panelSessionId ? { panelSessionId: input.panelSessionId } : {}),
        ...(input.operation === "lookup" ? { isWordLookup: true } : {}),
      },
      timings: new Map(),
      analytics: {
        origin: translationOriginOf(input),
        startedAt: this.deps.now(),
        engineCount: input.capabilityInstanceRefKeys.length,
        done: false,
      },
    };
    this.active = run;
    this.presentation = { correlationId, stream: run.stream, states: run.states };
    const signal = run.controller.signal;
    if (run.analytics.origin) {
      this.deps.track?.("translation_triggered", {
        engine_count: run.analytics.engineCount,
        operation_correlation_id: correlationId,
        translation_origin: run.analytics.origin,
      });
    }
    const checks = windowChecks(input, this.deps.window, {
      aborted: () => signal.aborted,
      current: () => this.active === run,
      cancelled: () => this.cancelled.includes(correlationId),
      now: this.deps.now,
    });
    const showsWindow = this.deps.window !== undefined && input.skipShowTranslationWindow !== true;
    if (showsWindow) {
      const reason = await checks.prepare();
      if (reason) return this.giveUp(run, reason);
    }
    const history =
      this.deps.history && input.saveToHistory !== false
        ? new RunHistory(
            this.deps.history,
            {
              correlationId,
              text: input.text,
              sourceLang: input.sourceLang,
              targetLang: input.targetLang,
              operation: input.operation ?? "translate",
              startedAtMs: run.analytics.startedAt,
            },
            (source) => this.deps.configHash(source),
            this.deps.now,
            this.keepsHistory,
          )
        : null;
    const { fields } = run;
    let gaveUp: GiveUpReason | null = null;
    const stateOf = (id: string) => {
      let state = run.states.get(id);
      if (!state) run.states.set(id, (state = { status: "loading", results: [], failure: null }));
      return state;
    };
    const live = () => !signal.aborted && this.active === run;
    const eager = (sourceId: string) => {
      const source = this.deps.describe(sourceId);
      const state = run.states.get(sourceId);
      if (!history || !source || !state) return;
      void history
        .write(source, state, "eager")
        .catch((error: unknown) =>
          this.deps.log("translation.engine.persistence.degraded", { stage: "eager-persist", cause: String(error) }),
        );
    };
    // Each source's response time, told once it ends.
    const timed = (sourceId: string, status: SourceState["status"]) => {
      const now = this.deps.now();
      if (status === "loading") {
        run.timings.set(sourceId, { startedAtMs: now });
        return;
      }
      const timing = run.timings.get(sourceId);
      if (!timing || timing.endedAtMs !== undefined) return;
      timing.endedAtMs = now;
      timing.durationMs = Math.max(0, now - timing.startedAtMs);
      run.stream.send("translate:response-timing", { sourceId, timing: { ...timing } });
    };
    const callbacks: RunCallbacks = {
      onStatus: (sourceId, status) => {
        if (!live()) return;
        const state = stateOf(sourceId);
        state.status = status;
        if (state.fromHistory && status !== "loading") {
          // A reused result ends at once, in its own event.
          run.stream.flush();
          run.stream.send("translate:status", {
            sourceId,
            status,
            ...(state.translationCompleteness ? { translationCompleteness: state.translationCompleteness } : {}),
          });
        } else run.stream.queueStatus(sourceId, status, state.translationCompleteness);
        timed(sourceId, status);
        if (status !== "loading") eager(sourceId);
      },
      onResult: (sourceId, block, replace) => {
        if (!live()) return;
        const timing = run.timings.get(sourceId);
        if (timing && timing.firstResultAtMs === undefined) timing.firstResultAtMs = this.deps.now();
        const state = stateOf(sourceId);
        const at = replace ? state.results.findIndex((existing) => existing.type === block.type) : -1;
        if (at >= 0) state.results[at] = block as SourceState["results"][number];
        else state.results.push(block as SourceState["results"][number]);
        if (state.fromHistory) {
          // Each reused block goes out on its own, said to be from the history.
          run.stream.flush();
          run.stream.send("translate:result", { sourceId, result: block, fromHistory: true });
        } else run.stream.queueResult(sourceId, block, false);
      },
      onError: (sourceId, failure) => {
        if (!live()) return;
        stateOf(sourceId).failure = failure;
        run.stream.flush();
        run.stream.send("translate:error", { sourceId, failure });
      },
      onTranslationCompleteness: (sourceId, value) => {
        if (!live()) return;
        const state = stateOf(sourceId);
        state.translationCompleteness = value;
        // A reused result tells its completeness with its status.
        if (!state.fromHistory) run.stream.queueStatus(sourceId, state.status, value);
      },
      onDetectedLanguage: (lang) => {
        if (live()) history?.adoptDetectedSourceLang(lang);
      },
      onLanguages: (languages) => {
        if (!live()) return;
        if (languages.detectedLang) fields.detectedLang = languages.detectedLang;
        if (languages.detectedBy) fields.detectedBy = languages.detectedBy;
        if (languages.detectedAttribution) fields.languageDetectionAttribution = { ...languages.detectedAttribution };
        if (languages.sourceLang) fields.sourceLang = languages.sourceLang;
        if (languages.smartSwitchTarget) {
          fields.targetLang = languages.smartSwitchTarget;
          history?.adoptSwitchedTargetLang(languages.smartSwitchTarget);
          run.stream.send("translate:meta", { smartSwitchTarget: languages.smartSwitchTarget });
        }
      },
      onLanguageDetectionActivity: (activity) => {
        if (live()) fields.languageDetectionActivity = activity ?? undefined;
      },
      onSkipped: (entries) => {
        if (live()) fields.skipped.push(...entries);
      },
      onFiltered: (entries) => {
        if (live()) fields.filtered.push(...entries);
      },
      onSwitchedAttempt: (sourceId, triggeredBy) => {
        if (!live()) return;
        const attempt: AttemptRecord = { sourceId, kind: "switched", triggeredBy: [...triggeredBy] };
        fields.attempts.push(attempt);
        run.stream.flush();
        run.stream.send("translate:attempt", { attempt });
      },
      onCacheHit: (sourceId) => {
        if (!live()) return;
        stateOf(sourceId).fromHistory = true;
        if (!fields.cacheHitIds.includes(sourceId)) fields.cacheHitIds.push(sourceId);
      },
      onReady: (sourceIds) => {
        if (!live()) return;
        fields.sourceIds = routedInTurns ? sourceIds.slice(0, 1) : [...sourceIds];
        run.stream.send("translate:init", {
          text: fields.text,
          sourceLang: fields.sourceLang,
          targetLang: fields.targetLang,
          sourceIds: [...fields.sourceIds],
          sourceSelectionMode: fields.sourceSelectionMode,
          ...(fields.isWordLookup ? { isWordLookup: true } : {}),
          sourceMeta: fields.sourceMeta,
          skipped: fields.skipped.map((entry) => ({ ...entry })),
          filtered: fields.filtered.map((entry) => ({ ...entry })),
          cacheHitIds: [...fields.cacheHitIds],
          skipUpdatePanel: fields.skipUpdatePanel,
          ...(fields.panelSessionId ? { panelSessionId: fields.panelSessionId } : {}),
        });
      },
      ...(showsWindow
        ? {
            checkpoint: async (point: "languages" | "services") => {
              gaveUp = await checks.still(
                point === "languages" ? "language-prepare-cancelled" : "pre-pipeline-cancelled",
              );
              return gaveUp === null;
            },
          }
        : {}),
    };
    const lookupCached =
      history && input.reuseHistory === true && input.forceRefresh !== true
        ? async (sourceId: string) => {
            const source = this.deps.describe(sourceId);
            return source ? history.cached(source) : null;
          }
        : null;
    let outcome: RunOutcome;
    try {
      outcome = await this.deps.run(request, signal, callbacks, lookupCached);
    } catch (error) {
      if (signal.aborted) return this.finishCancelled(run);
      this.completeAnalytics(run, "completed");
      if (this.active === run) {
        run.stream.done(this.snapshot(run, null));
        this.active = undefined;
      }
      throw error;
    }
    if (gaveUp) return this.giveUp(run, gaveUp);
    if (signal.aborted || outcome.cancelled) return this.finishCancelled(run);
    if (outcome.states.size === 0 && outcome.languageFiltered === true)
      this.deps.logUnavailable?.(noLanguageSourceLine);
    for (const [id, state] of outcome.states) {
      const mine = stateOf(id);
      mine.status = state.status;
      if (state.fromHistory) mine.fromHistory = true;
      if (mine.results.length === 0) mine.results = [...state.results];
      mine.failure = mine.failure ?? state.failure;
      mine.translationCompleteness = mine.translationCompleteness ?? state.translationCompleteness;
    }
    run.stream.done(this.snapshot(run, outcome.primarySourceId));
    this.completeAnalytics(run, "completed");
    this.active = undefined;
    if (history) {
      const entries = [...run.states.entries()].flatMap(([id, state]) => {
        const stage = this.deps.describe(id);
        return stage ? [{ stage, state }] : [];
      });
      // A reused result is written again with its stored values.
      for (const { stage, state } of entries)
        await history.write(stage, state, state.fromHistory ? "cache-hit" : "final");
      await history.settleLibrary(entries);
    }
    return {
      kind: "completed",
      sources: Object.fromEntries(run.states),
      completionOrder: outcome.completionOrder,
      primarySourceId: outcome.primarySourceId,
    };
  }

  // A word lookup is a run of its own: it supersedes the current one, and
  // its text is the words joined by a blank.
  lookupWords(input: LookupWordsRequest): Promise<EngineAnswer> {
    return this.translate({
      correlationId: input.correlationId,
      text: input.words.join(" "),
      sourceLang: input.sourceLang,
      targetLang: input.targetLang,
      capabilityInstanceRefKeys: input.capabilityInstanceRefKeys,
      ...(input.defaultRouting ? { defaultRouting: true, strategy: input.strategy ?? "all" } : {}),
      operation: "lookup",
      // A lookup shows in whatever window asked for it; it never shows one itself.
      skipShowTranslationWindow: true,
      ...(input.context !== undefined ? { context: input.context } : {}),
      ...(input.translationOrigin !== undefined ? { translationOrigin: input.translationOrigin } : {}),
      ...(input.reuseHistory !== undefined ? { reuseHistory: input.reuseHistory } : {}),
      ...(input.eventTargets ? { eventTargets: input.eventTargets } : {}),
    });
  }

  cancel(correlationId?: string): void {
    const run = this.active;
    this.abortSingleSource(correlationId);
    if (correlationId !== undefined && run?.correlationId !== correlationId) {
      this.remember(correlationId);
      this.deps.sink({ name: "translate:done", payload: { correlationId }, targets: ["translation"] });
      return;
    }
    if (!run) return;
    this.remember(run.correlationId);
    this.completeAnalytics(run, "canceled");
    run.controller.abort();
    run.stream.done(this.snapshot(run, null));
    this.active = undefined;
  }

  // Runs one source of a shown run again; its events continue that run's stream.
  async translateProviderRef(input: ProviderRefRequest): Promise<ProviderRefAnswer> {
    const source = this.deps.describe(input.providerRef);
    if (!source) return { kind: "unknown-source" };
    const sourceId = source.id;
    for (const [id, other] of this.singleSource) {
      if (other.correlationId !== input.correlationId || id === sourceId) other.controller.abort();
    }
    const mine: SingleSourceRun = {
      correlationId: input.correlationId,
      controller: new AbortController(),
      sequence: (this.singleSourceSequence += 1),
    };
    this.singleSource.set(sourceId, mine);
    const signal = mine.controller.signal;
    const shown = this.presentation?.correlationId === input.correlationId ? this.presentation : undefined;
    const stream =
      shown?.stream ??
      new ResultStream(input.correlationId, input.eventTargets ?? ["translation"], this.deps.sink, this.deps.schedule);
    const state: SourceState = { status: "loading", results: [], failure: null };
    shown?.states.set(sourceId, state);
    const current = () => !signal.aborted && this.singleSource.get(sourceId) === mine;
    const release = () => {
      if (this.singleSource.get(sourceId) === mine) this.singleSource.delete(sourceId);
    };
    stream.send("translate:status", { sourceId, status: "loading" });
    const startedAt = this.deps.now();
    const history = this.deps.history
      ? new RunHistory(
          this.deps.history,
          {
            correlationId: input.correlationId,
            text: input.text,
            sourceLang: input.sourceLang,
            targetLang: input.targetLang,
            operation: "translate",
            startedAtMs: startedAt,
            historyCardId: input.historyCardId,
          },
          (stage) => this.deps.configHash(stage),
          this.deps.now,
          this.keepsHistory,
        )
      : null;
    if (history && input.forceRefresh !== true && input.reuseHistory === true) {
      const hit = await history.cached(source);
      if (!current()) {
        release();
        return { kind: "cancelled" };
      }
      if (hit) {
        Object.assign(state, hit);
        for (const result of hit.results) stream.send("translate:result", { sourceId, result, fromHistory: true });
        stream.send("translate:status", { sourceId, status: "done" });
        await history.write(source, state, "cache-hit");
        await history.settleLibrary([{ stage: source, state }]);
        release();
        return { kind: "completed", sourceId, source: { ...state, results: [...state.results] } };
      }
    }
    const callbacks: RunCallbacks = {
      onStatus: (id, status) => {
        if (!current() || id !== sourceId) return;
        state.status = status;
        stream.queueStatus(sourceId, status, state.translationCompleteness);
      },
      onResult: (id, block) => {
        if (!current() || id !== sourceId) return;
        const at = state.results.findIndex((existing) => existing.type === block.type);
        if (at >= 0) state.results[at] = block as SourceState["results"][number];
        else state.results.push(block as SourceState["results"][number]);
        stream.queueResult(sourceId, block, false);
      },
      onError: (id, failure) => {
        if (!current() || id !== sourceId) return;
        state.failure = failure;
        stream.flush();
        stream.send("translate:error", { sourceId, failure });
      },
      onTranslationCompleteness: (id, value) => {
        if (!current() || id !== sourceId) return;
        state.translationCompleteness = value;
        stream.queueStatus(sourceId, state.status, value);
      },
      onLanguages: (languages) => {
        if (!current() || !languages.smartSwitchTarget) return;
        history?.adoptSwitchedTargetLang(languages.smartSwitchTarget);
        stream.send("translate:meta", { smartSwitchTarget: languages.smartSwitchTarget });
      },
    };
    let outcome: RunOutcome;
    try {
      outcome = await this.deps.run(
        {
          correlationId: input.correlationId,
          text: input.text,
          sourceLang: input.sourceLang,
          targetLang: input.targetLang,
          capabilityInstanceRefKeys: [input.providerRef],
          strategy: "fallback",
          trigger: "mini-retranslate",
          forceRefresh: input.forceRefresh,
        },
        signal,
        callbacks,
        null,
      );
    } catch (error) {
      release();
      if (signal.aborted) return { kind: "cancelled" };
      throw error;
    }
    if (!current() || outcome.cancelled) {
      release();
      return { kind: "cancelled" };
    }
    const ended = outcome.states.get(sourceId);
    if (ended) {
      state.status = ended.status;
      if (state.results.length === 0) state.results = [...ended.results];
      state.failure = state.failure ?? ended.failure;
    } else if (state.status === "loading") {
      state.status = state.failure ? "error" : "done";
    }
    stream.flush();
    if (state.status === "loading") {
      state.status = state.failure ? "error" : "done";
      stream.send("translate:status", { sourceId, status: state.status });
    }
    release();
    if (history) {
      await history
        .write(source, state, "final")
        .catch((error: unknown) =>
          this.deps.log("translation.engine.persistence.degraded", { stage: "history-persist", cause: String(error) }),
        );
      if (state.status === "done") await history.settleLibrary([{ stage: source, state }]);
    }
    return { kind: "completed", sourceId, source: { ...state, results: [...state.results] } };
  }

  // The window that showed a run closed it: the run (when current) and its
  // retries end, and a later retry of it starts a stream of its own.
  closePresentation(correlationId: string): boolean {
    const shown = this.presentation?.correlationId === correlationId;
    if (this.active?.correlationId === correlationId) this.cancel(correlationId);
    else this.abortSingleSource(correlationId);
    if (shown) this.presentation = undefined;
    return shown;
  }

  private abortSingleSource(correlationId?: string): void {
    for (const [id, run] of this.singleSource) {
      if (correlationId !== undefined && run.correlationId !== correlationId) continue;
      run.controller.abort();
      this.singleSource.delete(id);
    }
  }

  // The window the run shows in is gone: it ends as cancelled before it asks any service.
  private giveUp(run: ActiveRun, reason: GiveUpReason): EngineAnswer {
    this.deps.logGiveUp?.(reason, { correlationId: run.correlationId });
    return this.finishCancelled(run);
  }

  private finishCancelled(run: ActiveRun): EngineAnswer {
    if (this.active === run) {
      run.stream.done(this.snapshot(run, null));
      this.completeAnalytics(run, "canceled");
      this.active = undefined;
    }
    const at = this.cancelled.indexOf(run.correlationId);
    if (at >= 0) this.cancelled.splice(at, 1);
    return { kind: "cancelled" };
  }

  private remember(correlationId: string): void {
    this.cancelled.push(correlationId);
    while (this.cancelled.length > cancelledIdMemory) this.cancelled.shift();
  }

  private snapshot(
    run: ActiveRun,
    primarySourceId: string | null,
    terminal = true,
    revision = run.stream.streamRevision + 1,
  ): Record<string, unknown> {
    const { fields } = run;
    const skippedIds = new Set(fields.skipped.flatMap((entry) => entry.capabilityInstanceRefKeys ?? [entry.id]));
    return {
      correlationId: run.correlationId,
      text: fields.text,
      sourceLang: fields.sourceLang,
      targetLang: fields.targetLang,
      sourceIds: [...fields.sourceIds],
      primarySourceId,
      sourceSelectionMode: fields.sourceSelectionMode,
      sourceMeta: { ...fields.sourceMeta },
      skipped: fields.skipped.map((entry) => ({ ...entry })),
      filtered: fields.filtered.map((entry) => ({ ...entry })),
      cacheHitIds: [...fields.cacheHitIds],
      ...(fields.detectedLang ? { detectedLang: fields.detectedLang } : {}),
      ...(fields.detectedBy ? { detectedBy: fields.detectedBy } : {}),
      ...(fields.languageDetectionActivity !== undefined
        ? { languageDetectionActivity: fields.languageDetectionActivity }
        : {}),
      ...(fields.languageDetectionAttribution !== undefined
        ? { languageDetectionAttribution: fields.languageDetectionAttribution }
        : {}),
      attempts: fields.attempts.map((attempt) => ({ ...attempt, triggeredBy: [...attempt.triggeredBy] })),
      revision,
      terminal,
      skipUpdatePanel: fields.skipUpdatePanel,
      ...(fields.panelSessionId ? { panelSessionId: fields.panelSessionId } : {}),
      ...(fields.isWordLookup ? { isWordLookup: true } : {}),
      responseTimings: Object.fromEntries([...run.timings].map(([id, timing]) => [id, { ...timing }])),
      sources: Object.fromEntries(
        [...run.states.entries()]
          .filter(([id]) => !skippedIds.has(id))
          .map(([id, state]) => [id, { ...state, results: [...state.results] }]),
      ),
    };
  }

  private completeAnalytics(run: ActiveRun, terminalReason: "completed" | "canceled" | "superseded"): void {
    if (run.analytics.done) return;
    run.analytics.done = true;
    if (!run.analytics.origin) return;
    const states = [...run.states.values()];
    const usable = states.some(
      (state) => (state.status === "done" || state.status === "partial") && state.results.length > 0,
    );
    const failures = states.filter((state) => state.status === "error" || state.failure).length;
    const successes = states.filter((state) => state.status === "done" && !state.failure).length;
    const duration = this.deps.now() - run.analytics.startedAt;
    const resultBucket = usable
      ? failures > 0
        ? "partial_success"
        : "success"
      : terminalReason !== "completed" || states.length === 0
        ? "no_result"
        : "failed";
    this.deps.track?.("translation_completed", {
      duration_bucket: durationBucket(duration),
      duration_ms: duration,
      engine_count: run.analytics.engineCount,
      engine_failure_count: failures,
      engine_success_count: successes,
      has_usable_result: usable,
      result_bucket: resultBucket,
      terminal_reason: terminalReason,
      translation_origin: run.analytics.origin,
      operation_correlation_id: run.correlationId,
    });
  }
}
