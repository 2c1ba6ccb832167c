// A run's results into the history: each written once through the window's
// write queue under "translation:" and its run id; the library entry of the
// text settles with the results that have content.
import type { HistorySink } from "../../history/historySink";
import { estimateRecordBytes } from "../../history/historyWriteQueue";
import { settleLibraryEntry, type LibrarySnapshotElement } from "../../history/libraryEntries";
import {
  isSupersededByCleanup,
  findTextSource,
  lookupProcessingResult,
  upsertProcessingResult,
  upsertTextSource,
  type ProcessingResultWrite,
  type ProviderSnapshot,
  type ResultBlock,
} from "../../history/processingResults";
import { newId, sha256Hex } from "../../history/historyIds";
import { canonicalJson } from "../../extensions/model/canonicalJson";
import type { SourceState, Stage } from "../types";

// What the history needs to know of a source.
export type SourceDescription = Pick<
  Stage,
  | "id"
  | "capabilityInstanceRefKey"
  | "serviceInstanceId"
  | "extensionId"
  | "capabilityId"
  | "name"
  | "capabilityDisplayName"
  | "capabilityInstance"
>;

export type { HistorySink };

export function providerSnapshotOf(stage: SourceDescription): ProviderSnapshot {
  return {
    providerRefKey: stage.capabilityInstanceRefKey,
    providerSource: "service-capability",
    providerLabel: stage.name,
    providerMeta: { source: "service-capability", extensionId: stage.extensionId, instanceId: stage.serviceInstanceId },
    capabilityInstanceRefKey: stage.capabilityInstanceRefKey,
    capabilityOwnerType: "service",
    capabilityOwnerId: stage.serviceInstanceId,
    capabilityInstanceId: stage.capabilityId,
    capabilityKind: "translation",
    capabilityOwnerDisplayName: stage.name,
    capabilityDisplayName: stage.capabilityDisplayName || stage.name,
    capabilityQualifiedDisplayName:
      stage.capabilityDisplayName && stage.capabilityDisplayName !== stage.name
        ? `${stage.name} · ${stage.capabilityDisplayName}`
        : stage.name,
    capabilityDisplayState: "ready",
  };
}

// The configuration identity a stored result is reused under.
export function configHashOf(stage: SourceDescription, serviceIdentity: unknown): Promise<string> {
  return sha256Hex(
    canonicalJson({
      capabilityId: stage.capabilityId,
      capability: stage.capabilityInstance,
      service: serviceIdentity ?? null,
    }),
  );
}

const hasContent = (state: SourceState) =>
  state.results.some(
    (block) =>
      JSON.stringify(block) !== "{}" &&
      ((typeof block.text === "string" && block.text.trim() !== "") || block.type !== "text"),
  );

export interface RunHistoryContext {
  correlationId: string;
  text: string;
  sourceLang: string | null;
  targetLang: string;
  operation: "translate" | "lookup";
  startedAtMs: number;
  historyCardId?: string;
}

export class RunHistory {
  private readonly written = new Set<string>();
  private sourceId: Promise<string> | undefined;
  private knownSource: Promise<string | null> | undefined;

  private run: RunHistoryContext;

  constructor(
    private readonly sink: HistorySink,
    run: RunHistoryContext,
    private readonly hashOf: (stage: SourceDescription) => Promise<string>,
    private readonly now: () => number,
    // A source whose history keeps nothing is neither looked up nor written.
    private readonly keeps: (stage: SourceDescription) => boolean = () => true,
  ) {
    this.run = { ...run };
  }

  // A run asked without a source language keeps the one its detector named,
  // so its rows say which language the text was in.
  adoptDetectedSourceLang(lang: string): void {
    if (this.run.sourceLang === null && lang.trim() !== "") this.run = { ...this.run, sourceLang: lang };
  }

  // A smart switch: the rows are of the language the run translated into.
  adoptSwitchedTargetLang(lang: string): void {
    if (lang.trim() !== "") this.run = { ...this.run, targetLang: lang };
  }

  private textSourceId(): Promise<string> {
    this.sourceId ??= upsertTextSource(this.sink.db, this.run.text).then((source) => source.id);
    return this.sourceId;
  }

  // The lookup only reads: a text never stored has no stored result, and its
  // row is added with the run's first record, after the request has left.
  private storedSourceId(): Promise<string | null> {
    this.knownSource ??=
      this.sourceId ?? findTextSource(this.sink.db, this.run.text).then((source) => source?.id ?? null);
    return this.knownSource;
  }

  // A stored result of this text and configuration, when reuse is on.
  async cached(stage: SourceDescription): Promise<SourceState | null> {
    if (!this.keeps(stage)) return null;
    try {
      const sourceId = await this.storedSourceId();
      if (sourceId === null) return null;
      const found = await lookupProcessingResult(this.sink.db, {
        sourceId,
        sourceLang: this.run.sourceLang,
        targetLang: this.run.targetLang,
        capabilityInstanceRefKey: stage.capabilityInstanceRefKey,
        operation: this.run.operation,
        contextSourceId: null,
        configHash: await this.hashOf(stage),
      });
      if (!found) return null;
      return {
        status: "done",
        results: (found.resultItems ?? [{ type: "text", text: found.resultText ?? "" }]) as SourceState["results"],
        failure: null,
        ...(found.translationCompleteness ? { translationCompleteness: found.translationCompleteness } : {}),
        fromHistory: true,
      };
    } catch (error) {
      this.sink.log("translation.engine.cache.recovered", { stage: "pre-pipeline", cause: String(error) });
      return null;
    }
  }

  // Eager: a source that ended, with no failure. Final: everything left,
  // failures included. Cache hit: a reused result, written again with its
  // stored values and no duration of its own.
  async write(
    stage: SourceDescription,
    state: SourceState,
    mode: "eager" | "final" | "cache-hit",
  ): Promise<"persisted" | "queued" | "superseded" | "skipped"> {
    if (this.written.has(stage.id) || state.status === "loading" || !this.keeps(stage)) return "skipped";
    const persistStage = mode === "eager" ? "eager-persist" : mode === "cache-hit" ? "cache-hit" : "history-persist";
    if (mode === "eager" && (state.failure || state.fromHistory)) return "skipped";
    if (state.status === "done" && !hasContent(state) && !state.failure) return "skipped";
    this.written.add(stage.id);
    const endedAtMs = this.now();
    const runId = newId();
    let write: ProcessingResultWrite;
    try {
      write = {
        sourceId: await this.textSourceId(),
        sourceLang: this.run.sourceLang,
        targetLang: this.run.targetLang,
        contextSourceId: null,
        operation: this.run.operation,
        providerRefKey: stage.capabilityInstanceRefKey,
        capabilityInstanceRefKey: stage.capabilityInstanceRefKey,
        providerSnapshot: providerSnapshotOf(stage),
        configHash: state.status === "done" ? await this.hashOf(stage) : null,
        status: state.failure && state.status !== "partial" ? "error" : state.status === "partial" ? "partial" : "done",
        resultItems: state.results as ResultBlock[],
        translationCompleteness:
          (state.translationCompleteness as ProcessingResultWrite["translationCompleteness"]) ?? null,
        failure: state.failure,
        durationMs: mode === "cache-hit" ? null : Math.max(0, endedAtMs - this.run.startedAtMs),
        correlationId: this.run.correlationId,
        historyCorrelationId: this.run.correlationId,
        historyCardId: this.run.historyCardId ?? null,
        cacheHit: mode === "cache-hit" || state.fromHistory === true,
        forceRefresh: false,
        runtimeRun: { runId, totalLatencyMetricId: newId(), endedAtMs },
      };
    } catch (error) {
      this.sink.log("translation.engine.persistence.degraded", { stage: persistStage, cause: String(error) });
      return "skipped";
    }
    let rowId: string | undefined;
    let superseded = false;
    const item = {
      idempotencyKey: `translation:${runId}`,
      estimatedBytes: estimateRecordBytes(write),
      write: async () => {
        try {
          rowId = (await upsertProcessingResult(this.sink.db, write, endedAtMs)).rowId;
        } catch (error) {
          if (!isSupersededByCleanup(error)) throw error;
          superseded = true;
        }
      },
      onSuccess: () => {
        if (superseded || !rowId) return;
        this.sink.scheduleRetention?.();
        this.sink.notifyAdded(rowId);
      },
    };
    const persisted = await this.sink.queue.writeHistoryOnce(item);
    if (!persisted) this.sink.log("translation.engine.persistence.degraded", { stage: persistStage });
    return superseded ? "superseded" : persisted ? "persisted" : "queued";
  }

  async settleLibrary(entries: Array<{ stage: SourceDescription; state: SourceState }>): Promise<void> {
    const services: LibrarySnapshotElement[] = entries
      .filter(({ state }) => state.status === "done" && hasContent(state))
      .map(({ stage, state }) => ({ ...providerSnapshotOf(stage), results: state.results as ResultBlock[] }));
    if (services.length === 0) return;
    try {
      await settleLibraryEntry(this.sink.library, {
        text: this.run.text,
        sourceLang: this.run.sourceLang,
        targetLang: this.run.targetLang,
        mode: this.run.operation,
        services,
        sourceId: await this.textSourceId(),
      });
    } catch (error) {
      this.sink.log("translation.engine.library-settle.degraded", { stage: "library-settle", cause: String(error) });
    }
  }
}
