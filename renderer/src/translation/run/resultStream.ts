// The events of one run, as the windows that show it receive them: results
// and statuses of running sources go out in batches at most every 100 ms. The
// first of a quiet spell goes at once, so a short stream shows without waiting
// for the timer, and so does each source's first result, even while a window
// opened by its "loading" status runs; the rest of what comes meanwhile waits
// for the timer.
export const streamBatchMs = 100;

export const streamEventNames = [
  "translate:init",
  "translate:result",
  "translate:result-batch",
  "translate:response-timing",
  "translate:attempt",
  "translate:status",
  "translate:status-batch",
  "translate:error",
  "translate:meta",
  "translate:done",
] as const;

export type StreamEventName = (typeof streamEventNames)[number];

export interface StreamEvent {
  name: StreamEventName;
  payload: Record<string, unknown>;
  targets: readonly string[];
}

export type StreamSink = (event: StreamEvent) => void;

export class ResultStream {
  private revision = 0;
  private results: Array<Record<string, unknown>> = [];
  private statuses: Array<Record<string, unknown>> = [];
  private cancelTimer: (() => void) | undefined;
  // The sources whose first result went out.
  private readonly resulted = new Set<string>();

  constructor(
    readonly correlationId: string,
    private readonly targets: readonly string[],
    private readonly sink: StreamSink,
    private readonly schedule: (run: () => void, ms: number) => () => void,
  ) {}

  get streamRevision(): number {
    return this.revision;
  }

  send(name: StreamEventName, payload: Record<string, unknown>): void {
    this.revision += 1;
    this.sink({
      name,
      payload: { correlationId: this.correlationId, streamRevision: this.revision, ...payload },
      targets: this.targets,
    });
  }

  queueResult(sourceId: string, result: unknown, fromHistory: boolean): void {
    this.results.push({ sourceId, result, fromHistory });
    if (this.resulted.has(sourceId)) {
      this.arm();
      return;
    }
    this.resulted.add(sourceId);
    // What waited for the window goes with it.
    this.sendPending();
    if (!this.cancelTimer) this.startBatchWindow();
  }

  queueStatus(sourceId: string, status: string, translationCompleteness?: string): void {
    this.statuses.push({ sourceId, status, ...(translationCompleteness ? { translationCompleteness } : {}) });
    this.arm();
  }

  flush(): void {
    this.cancelTimer?.();
    this.cancelTimer = undefined;
    this.sendPending();
  }

  done(snapshot: unknown): void {
    this.flush();
    this.send("translate:done", { snapshot });
  }

  discard(): void {
    this.cancelTimer?.();
    this.cancelTimer = undefined;
    this.results = [];
    this.statuses = [];
  }

  private arm(): void {
    if (this.cancelTimer) return;
    this.sendPending();
    this.startBatchWindow();
  }

  private startBatchWindow(): void {
    this.cancelTimer = this.schedule(() => {
      this.cancelTimer = undefined;
      if (this.results.length === 0 && this.statuses.length === 0) return;
      this.sendPending();
      this.startBatchWindow();
    }, streamBatchMs);
  }

  private sendPending(): void {
    if (this.results.length > 0) this.send("translate:result-batch", { results: this.results.splice(0) });
    if (this.statuses.length > 0) this.send("translate:status-batch", { statuses: this.statuses.splice(0) });
  }
}
