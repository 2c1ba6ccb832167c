// The main window's history: its client database, its write queue with the
// notices a person sees, and the signals that refresh the history views.
import { toast } from "sonner";
import { invoke } from "../core/bridge";
import { executeBusCommand, hasCommandBus } from "../core/bus/windowBus";
import { getDb, isDbInitialized, type SqlDatabase } from "../core/db";
import { t, tKey } from "../core/i18n/textCatalogue";
import { log } from "../core/log";
import { readSetting } from "../core/settingsSchema";
import { deleteInactiveHistoryArtifact } from "./historyArtifactFiles";
import { deleteTranslationGroup } from "./historyQueries";
import type { HistorySink } from "./historySink";
import { HistoryWriteQueue, type HistoryWriteNotice } from "./historyWriteQueue";
import { useHistoryViews } from "./historyStore";
import type { OcrWorkflowContext } from "./ocrWorkflowRetention";
import { libraryLog, type LibraryContext } from "./libraryEntries";
import { historyLog } from "./historyLog";
import { retentionDebounceMs, runTranslationRetention } from "./translationRetention";

let queue: HistoryWriteQueue | undefined;

function showNotice(notice: HistoryWriteNotice): void {
  const show = notice.level === "error" ? toast.error : toast.warning;
  show(notice.message, { id: notice.key, description: notice.details.split("\n")[0], duration: notice.durationMs });
}

export function historyWriteQueue(): HistoryWriteQueue {
  queue ??= new HistoryWriteQueue({
    schedule: (run, ms) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    },
    notify: showNotice,
    translate: (key) => tKey(key),
    log: (line, fields) => log.degraded(line, fields ?? {}),
  });
  return queue;
}

export function libraryContext(db: SqlDatabase = getDb()): LibraryContext {
  return {
    db,
    // Every window's library views refresh; without a bus only this one's.
    notifyChanged: async (change) => {
      if (!hasCommandBus()) return useHistoryViews.getState().libraryChanged();
      await executeBusCommand("library.notifyChanged", change).catch(() => libraryLog("broadcast-change", change.op));
    },
    setting: (key) => readSetting(key),
  };
}

let retentionTimer: ReturnType<typeof setTimeout> | undefined;

// The settings' retention; without a setting the history keeps everything.
export function scheduleTranslationRetention(): void {
  clearTimeout(retentionTimer);
  retentionTimer = setTimeout(() => {
    if (!isDbInitialized()) return;
    void runTranslationRetention({
      db: getDb(),
      policyOf: () => ({
        policy: readSetting("translation.historyRetention"),
        maxEntries: readSetting("translation.historyMaxEntries"),
      }),
      onDeleted: () => useHistoryViews.getState().changed("deleted"),
    }).catch(() => historyLog("degraded", "retention"));
  }, retentionDebounceMs);
}

function notifyHistoryAdded(id: string): void {
  if (!hasCommandBus()) {
    useHistoryViews.getState().changed("added", id);
    return;
  }
  void executeBusCommand("history.notifyAdded", { id }).catch((error: unknown) =>
    log.degraded("[translation.engine.history-notification.degraded]", error),
  );
}

export function mainHistorySink(): HistorySink | null {
  if (!isDbInitialized()) return null;
  const db = getDb();
  return {
    db,
    queue: historyWriteQueue(),
    library: libraryContext(db),
    notifyAdded: (id) => setTimeout(() => notifyHistoryAdded(id), 50),
    scheduleRetention: scheduleTranslationRetention,
    log: (line, fields) => log.degraded(`[${line}]`, fields ?? {}),
  };
}

// Through the bus, so every window's history views refresh.
export async function deleteHistoryCard(cardId: string): Promise<void> {
  if (hasCommandBus()) {
    await executeBusCommand("history.deleteTranslationGroup", { cardId });
    return;
  }
  await deleteTranslationGroup(getDb(), cardId);
  useHistoryViews.getState().changed("deleted");
}

export const missingProviderLabel = () => t("history.missingProvider");

// What the OCR and workflow history deletions need: the database and the
// native deletions of image files. A file the native side cannot delete now
// stays for a later collection.
export function mainArtifactContext(db: SqlDatabase = getDb()): OcrWorkflowContext {
  return {
    db,
    deleteFile: (managedPath) => deleteInactiveHistoryArtifact(managedPath),
    deleteCaptureImage: async (captureId) => void (await invoke("deleteOcrCapture", { captureId })),
  };
}
