// One workflow run written as it happens: the revision and the run as it
// starts (once the task that started it has sent its first step's calls),
// each step as it starts and ends, the run as it ends. Every write
// goes through the history write queue, one after another, so a write that
// fails waits and is retried in order with those after it; when one of them is
// dropped, the run is marked interrupted rather than left running.
import { afterThisTask } from "../core/afterThisTask";
import type { SqlDatabase } from "../core/db";
import { estimateRecordBytes, type HistoryWriteQueue } from "./historyWriteQueue";
import {
  createWorkflowRun,
  createWorkflowRunStep,
  finalizeWorkflowRun,
  finalizeWorkflowRunStep,
  interruptWorkflowRunHistory,
  saveWorkflowRevision,
  updateWorkflowRun,
} from "./workflowRunWrites";

export interface WorkflowRunRecorderContext {
  db: SqlDatabase;
  queue: HistoryWriteQueue;
  newId(): string;
  now(): number;
  environment?: { appVersion?: string | null; os?: string | null };
  // Told after the run's last write has landed.
  onRunWritten?(runId: string): void;
  // The run's first write waits for it (the start-up recovery of interrupted runs, which
  // would otherwise take a run that starts before it for one the last session left).
  after?: Promise<unknown>;
  log(line: string, fields?: Record<string, unknown>): void;
}

export interface WorkflowDefinitionRecord {
  workflowId: string;
  workflowLabel: string;
  definition: Record<string, unknown>;
}

type Value = { type: string; value: unknown };

export interface RecordedStep {
  end(ending: { status: "success" | "failure" | "cancelled"; output?: Value; error?: string | null }): void;
}

export interface RecordedRun {
  readonly runId: string;
  step(step: {
    stepPath: string;
    sequence: number;
    nodeId: string;
    executableId: string;
    executableLabel: string;
    input?: Value;
    effectiveParams?: Record<string, unknown>;
    safeParamKeys?: readonly string[];
  }): RecordedStep;
  // An active run's status while it waits (for the person's answer) and runs again.
  status(status: "running" | "waiting_input"): void;
  end(ending: {
    status: "success" | "failure" | "cancelled";
    output?: Value;
    error?: string | null;
    reason?: string | null;
  }): Promise<void>;
}

export function startWorkflowRun(
  context: WorkflowRunRecorderContext,
  workflow: WorkflowDefinitionRecord,
  start: { trigger: string; input?: Value; rerunOfRunId?: string },
): RecordedRun {
  const runId = context.newId();
  const group = `workflow:${runId}`;
  // The records are built and written once the task that started the run has
  // ended: its first step's calls (the lookup's native call) go out first.
  let chain: Promise<void> = (context.after ?? Promise.resolve()).then(afterThisTask, afterThisTask);
  let writes = 0;
  const enqueue = (name: string, record: unknown, write: () => Promise<unknown>, onSuccess?: () => void) => {
    writes += 1;
    const key = `${group}:${writes}:${name}`;
    chain = chain.then(async () => {
      await context.queue.writeHistoryOnce({
        idempotencyKey: key,
        causalGroupKey: group,
        estimatedBytes: estimateRecordBytes(record),
        failureStage: `workflow-run-${name}`,
        write: async () => void (await write()),
        onSuccess,
        onCausalGroupDrop: () => interruptWorkflowRunHistory(context.db, runId, context.now()),
      });
    });
    return chain;
  };

  const startedAtMs = context.now();
  enqueue("start", { workflow, start }, async () => {
    const revision = await saveWorkflowRevision(context.db, { ...workflow, createdAtMs: startedAtMs });
    await createWorkflowRun(context.db, {
      runId,
      workflowId: workflow.workflowId,
      workflowLabel: workflow.workflowLabel,
      revisionId: revision.id,
      trigger: start.trigger,
      input: start.input,
      ...(start.rerunOfRunId ? { rerunOfRunId: start.rerunOfRunId } : {}),
      startedAtMs,
      environment: context.environment,
    });
  });

  return {
    runId,
    step(step) {
      const stepId = context.newId();
      const stepStartedAtMs = context.now();
      void enqueue("step-start", step, () =>
        createWorkflowRunStep(context.db, { ...step, runId, stepId, startedAtMs: stepStartedAtMs }),
      );
      return {
        end(ending) {
          const endedAtMs = context.now();
          void enqueue("step-end", ending, () => finalizeWorkflowRunStep(context.db, { ...ending, stepId, endedAtMs }));
        },
      };
    },
    status(status) {
      void enqueue("status", { status }, () => updateWorkflowRun(context.db, { runId, status }));
    },
    end(ending) {
      const endedAtMs = context.now();
      return enqueue(
        "end",
        ending,
        () =>
          finalizeWorkflowRun(context.db, {
            ...ending,
            runId,
            completeness: "complete",
            endedAtMs,
          }),
        () => context.onRunWritten?.(runId),
      ).catch((error: unknown) => context.log("[workflow-history] run record failed", { runId, cause: String(error) }));
    },
  };
}
