// The main window's workflow engine: the program's own workflows, each run
// recorded in the workflow history through the history write queue once the
// start-up recovery of the last session's runs is over, and the history kept
// to the user's limit.
import { invoke } from "../../core/bridge";
import { getDb, isDbInitialized } from "../../core/db";
import { log } from "../../core/log";
import { releaseManagedImage } from "../../core/managedImages";
import { historyLog } from "../../history/historyLog";
import { readSetting } from "../../core/settingsSchema";
import { newId } from "../../history/historyIds";
import { useHistoryViews } from "../../history/historyStore";
import { historyWriteQueue, mainArtifactContext } from "../../history/mainHistory";
import { runWorkflowRetentionCleanup } from "../../history/ocrWorkflowRetention";
import { startWorkflowRun } from "../../history/workflowRunRecorder";
import { recoverInterruptedWorkflowRuns } from "../../history/workflowRunWrites";
import { cursorLookupWorkflow } from "../cursorLookup/cursorLookupWorkflow";
import { mainCursorLookupExecutables } from "../cursorLookup/mainCursorLookup";
import { usePromptSurface } from "../../shared/promptSurfaceStore";
import { followUserWorkflows, mainUserStepDeps } from "./mainUserWorkflows";
import { promptSurfaceHost } from "./promptSurfaceHost";
import { userStepExecutables } from "./userStepExecutables";
import type { PromptSurfaceHost } from "./workflowBusCommands";
import { WorkflowEngine } from "./workflowEngine";
import { workflowRunRetention } from "./workflowRunRetention";

// The program's own workflows, whose runs the workflow history keeps.
export const programWorkflowIds: readonly string[] = [cursorLookupWorkflow.workflowId];

let recovery: Promise<void> | undefined;

// Once per main window document; a run recorded before it waits for it.
export function recoverInterruptedMainWorkflowRuns(): Promise<void> {
  recovery ??= isDbInitialized()
    ? recoverInterruptedWorkflowRuns(getDb()).then(
        (count) => {
          if (count > 0) log.step(`[workflow-history] interrupted runs recovered count=${count}`);
        },
        (error: unknown) => log.degraded("[workflow-history] startup recovery failed:", error),
      )
    : Promise.resolve();
  return recovery;
}

let engine: WorkflowEngine | undefined;

let prompts: PromptSurfaceHost | undefined;
// The main window's prompt surface: the bus commands and the steps that ask show it.
export function mainPromptSurface(): PromptSurfaceHost {
  prompts ??= promptSurfaceHost({
    engine: mainWorkflowEngine,
    surface: () => usePromptSurface.getState(),
    bringForward: async () => void (await invoke("showMainWindow", { intent: "in_app_action" })),
  });
  return prompts;
}

const retention = workflowRunRetention({
  setting: () => ({
    policy: readSetting("workflows.historyRetention"),
    maxEntries: readSetting("workflows.historyMaxEntries"),
  }),
  cleanup: (workflowId, maxEntries) => runWorkflowRetentionCleanup(mainArtifactContext(), workflowId, maxEntries),
  schedule: (run, ms) => void setTimeout(run, ms),
  onDeleted: () => useHistoryViews.getState().changed("deleted"),
  failed: () => historyLog("degraded", "retention"),
});

export function mainWorkflowEngine(): WorkflowEngine {
  if (engine) return engine;
  engine = new WorkflowEngine({
    newId,
    now: () => Date.now(),
    // Without a client database the runs go unrecorded.
    record: (workflow, start) =>
      isDbInitialized()
        ? startWorkflowRun(
            {
              db: getDb(),
              queue: historyWriteQueue(),
              newId,
              now: () => Date.now(),
              onRunWritten: () => {
                useHistoryViews.getState().changed("added");
                retention.runEnded(workflow.workflowId);
              },
              log: (line, fields) => log.degraded(line, fields ?? {}),
              after: recoverInterruptedMainWorkflowRuns(),
            },
            workflow,
            start,
          )
        : null,
    releaseImage: (handle) => releaseManagedImage(handle),
    log: {
      step: (line, fields) => log.step(line, fields ?? {}),
      degraded: (line, fields) => log.degraded(line, fields ?? {}),
    },
  });
  for (const executable of mainCursorLookupExecutables()) engine.registerExecutable(executable);
  engine.registerWorkflow(cursorLookupWorkflow);
  for (const executable of userStepExecutables(mainUserStepDeps(mainWorkflowEngine, mainPromptSurface())))
    engine.registerExecutable(executable);
  followUserWorkflows(engine);
  return engine;
}
