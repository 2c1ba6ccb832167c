import type { ManagedImageHandle } from "../../src/core/managedImages";
import { WorkflowEngine } from "../../src/app/workflows/workflowEngine";
import type { SqlDatabase } from "../../src/core/db";
import { HistoryWriteQueue } from "../../src/history/historyWriteQueue";
import { startWorkflowRun } from "../../src/history/workflowRunRecorder";
import { keepingRunEnds } from "./keptRunEnds";

export interface RecordedEngineOptions {
  db: SqlDatabase;
  // One id and one clock for the engine and its recorder.
  newId(): string;
  now(): number;
  // The history write queue's retry timer; without it a retry never comes.
  retry?(run: () => void): void;
  onRunWritten?(runId: string, workflowId: string): void;
  // The start-up recovery a run's first write waits for.
  after?: Promise<unknown>;
  // Each run's end write, for a test to wait on before it reads the database.
  landed?: Array<Promise<void>>;
  // Where a run's images go back when it ends.
  releaseImage?(handle: ManagedImageHandle): Promise<unknown>;
}

// A workflow engine whose runs are recorded in the database through a real
// history write queue, as the main window's engine records them.
export function recordedWorkflowEngine(options: RecordedEngineOptions): {
  engine: WorkflowEngine;
  queue: HistoryWriteQueue;
} {
  const queue = new HistoryWriteQueue({
    schedule: (run) => {
      options.retry?.(run);
      return () => {};
    },
    notify: () => {},
    translate: (key) => key,
    log: () => {},
  });
  const engine = new WorkflowEngine({
    newId: options.newId,
    now: options.now,
    record: (workflow, start) => {
      const recorded = startWorkflowRun(
        {
          db: options.db,
          queue,
          newId: options.newId,
          now: options.now,
          ...(options.onRunWritten
            ? { onRunWritten: (runId: string) => options.onRunWritten?.(runId, workflow.workflowId) }
            : {}),
          ...(options.after ? { after: options.after } : {}),
          log: () => {},
        },
        workflow,
        start,
      );
      return options.landed ? keepingRunEnds(recorded, options.landed) : recorded;
    },
    ...(options.releaseImage ? { releaseImage: options.releaseImage } : {}),
    log: { step: () => {}, degraded: () => {} },
  });
  return { engine, queue };
}
