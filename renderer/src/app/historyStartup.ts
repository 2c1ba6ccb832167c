import { invoke } from "../core/bridge";
import { getDb, isDbInitialized } from "../core/db";
import { log } from "../core/log";
import { historyLog } from "../history/historyLog";
import { readSetting } from "../core/settingsSchema";
import { settingsStore } from "../core/stores";
import { deleteInactiveHistoryArtifact } from "../history/historyArtifactFiles";
import {
  recoverHistoryArtifactsAfterStartup,
  runStartupHistoryArtifactFilesystemMaintenance,
} from "../history/historyArtifacts";
import { retryFailedHistoryMaintenance, type MaintenanceRetryDeps } from "../history/historyMaintenanceRetry";
import { useHistoryViews } from "../history/historyStore";
import type { WorkflowRetentionPlanEntry } from "../history/ocrWorkflowRetention";
import { runTranslationRetention } from "../history/translationRetention";
import { programWorkflowIds, recoverInterruptedMainWorkflowRuns } from "./workflows/mainWorkflowEngine";

// The native answer is a list of paths, or of records that carry one.
function managedPathsOf(answer: unknown): string[] {
  const list = Array.isArray(answer)
    ? answer
    : Array.isArray((answer as { paths?: unknown })?.paths)
      ? (answer as { paths: unknown[] }).paths
      : [];
  return list.flatMap((item) => {
    if (typeof item === "string") return [item];
    const path = (item as { managedPath?: unknown })?.managedPath;
    return typeof path === "string" ? [path] : [];
  });
}

function workflowPlan(): WorkflowRetentionPlanEntry[] {
  const policy = readSetting("workflows.historyRetention");
  const maxEntries = readSetting("workflows.historyMaxEntries");
  const definitions = settingsStore.get<unknown>("workflows.definitions");
  const ids = Array.isArray(definitions)
    ? definitions
        .map((entry) => (entry as { id?: unknown })?.id)
        .filter((id): id is string => typeof id === "string" && id !== "")
    : [];
  // The program's own workflows are kept to the same limit.
  return [...new Set([...programWorkflowIds, ...ids])].map((workflowId) => ({
    workflowId,
    effectivePolicy: policy,
    effectiveMaxEntries: maxEntries,
  }));
}

function maintenanceDeps(): MaintenanceRetryDeps {
  const db = getDb();
  return {
    db,
    deleteFile: deleteInactiveHistoryArtifact,
    deleteCaptureImage: async (captureId) => void (await invoke("deleteOcrCapture", { captureId })),
    runTranslationRetention: () =>
      runTranslationRetention({
        db,
        policyOf: () => ({
          policy: readSetting("translation.historyRetention"),
          maxEntries: readSetting("translation.historyMaxEntries"),
        }),
        onDeleted: () => useHistoryViews.getState().changed("deleted"),
      }),
    ocrRetention: () => ({
      policy: readSetting("ocr.historyRetention"),
      maxEntries: readSetting("ocr.historyMaxEntries"),
    }),
    workflowPlan,
  };
}

// After the first mount: references of records that are gone are dropped and
// interrupted collections are put back; then stray files of the history's
// file area and collected images are deleted, the native side is told the
// recovery is over, and clean-ups that failed last time run again.
export async function recoverMainHistoryAfterStartup(): Promise<void> {
  if (!isDbInitialized()) return;
  const db = getDb();
  // Runs the last session left active can no longer end: they were interrupted.
  await recoverInterruptedMainWorkflowRuns();
  await recoverHistoryArtifactsAfterStartup({ db }).catch((error: unknown) =>
    log.degraded("[history-artifacts] startup recovery failed:", error),
  );
  try {
    const paths = managedPathsOf(await invoke<unknown>("recoverHistoryArtifactFiles"));
    const counts = await runStartupHistoryArtifactFilesystemMaintenance(
      { db },
      paths,
      deleteInactiveHistoryArtifact,
      deleteInactiveHistoryArtifact,
    );
    if (counts.reconciled + counts.collected > 0)
      log.step(`[history-artifacts] startup maintenance reconciled=${counts.reconciled} collected=${counts.collected}`);
  } catch (error) {
    log.degraded("[history-artifacts] startup file maintenance failed:", error);
  } finally {
    await invoke("finishHistoryArtifactStartupRecovery").catch((error: unknown) =>
      log.degraded("[history-artifacts] startup recovery could not be finished:", error),
    );
  }
  await retryFailedHistoryMaintenance(maintenanceDeps()).catch(() => historyLog("degraded", "maintenance"));
  // Whoever drives the window can tell that records written from now on stay as written.
  document.documentElement.dataset.historyRecovery = "done";
}
