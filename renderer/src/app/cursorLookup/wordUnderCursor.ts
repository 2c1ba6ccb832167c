// The lookup shortcut's run: the word under the pointer read and outlined,
// then translated in the panel, which opens beside the pointer.
import { type CommandKey, invoke } from "../../core/bridge";
import { getDb, isDbInitialized } from "../../core/db";
import { log } from "../../core/log";
import { settingsStore } from "../../core/stores";
import { newId } from "../../history/historyIds";
import { useHistoryViews } from "../../history/historyStore";
import { historyWriteQueue } from "../../history/mainHistory";
import { type RecordedRun, startWorkflowRun } from "../../history/workflowRunRecorder";
import { recordCursorCaptureInHistory } from "./cursorCaptureHistory";
import { cursorLookupNodeParams, cursorLookupWorkflow, runRecordedCursorLookup } from "./cursorLookupWorkflow";
import { CursorCaptureProviderError, type CursorLookupHost, runCursorTextLookup } from "./cursorTextLookup";

// Their keys in the settings: joining CJK and Latin text with a space is on
// unless turned off; the UI Automation road is off unless turned on.
export const cjkLatinSpaceKey = "ocr.cjkLatinSpace";
export const windowsUiaLookupKey = "ocr.windowsUiaLookupEnabled";

const cursorLookupHost: CursorLookupHost = {
  invoke: (command, args) => invoke(command as CommandKey, args),
  cjkLatinSpace: () => settingsStore.get<unknown>(cjkLatinSpaceKey) !== false,
  windowsUiaLookupEnabled: () => settingsStore.get<unknown>(windowsUiaLookupKey) === true,
  // The recognition language follows the user's profile on the native side.
  language: () => "",
  log: {
    step: (line, fields) => log.step(line, fields),
    lifecycle: (line, fields) => log.lifecycle(line, fields),
    terminalResult: (line, fields) => log.terminalResult(line, fields),
    terminalFailure: (line, fields) => log.terminalFailure(line, fields),
    unavailable: (line, fields) => log.unavailable(line, fields),
    degraded: (line, fields) => log.degraded(line, fields),
  },
  now: () => Date.now(),
};

// Without a client database the lookup runs unrecorded.
function startCursorLookupRun(): RecordedRun | null {
  if (!isDbInitialized()) return null;
  return startWorkflowRun(
    {
      db: getDb(),
      queue: historyWriteQueue(),
      newId,
      now: () => Date.now(),
      onRunWritten: () => useHistoryViews.getState().changed("added"),
      log: (line, fields) => log.degraded(line, fields ?? {}),
    },
    cursorLookupWorkflow,
    { trigger: "shortcut" },
  );
}

export interface WordUnderCursor {
  text: string;
  // How far right of the pointer the word ends, in logical units: the panel
  // opens past it, so it never covers the outlined word.
  rightOfPointer: number;
}

// The word, or null when there was nothing to translate (the log says why).
export async function readWordUnderCursor(
  cursor: { x: number; y: number },
  diagnosticId: string,
): Promise<WordUnderCursor | null> {
  try {
    const started = Date.now();
    const params = cursorLookupNodeParams({ scope: "word" });
    const result = await runRecordedCursorLookup(startCursorLookupRun(), params, () =>
      runCursorTextLookup(cursorLookupHost, params, cursor, diagnosticId),
    );
    if (result.outcome !== "text" || result.text.trim() === "") return null;
    // An OCR read is kept in the OCR history beside the translation, which need not wait for
    // it; text the application gave through UI Automation was never captured.
    if (result.hit.source !== "structured_accessibility") {
      void recordCursorCaptureInHistory({ cursor, diagnosticId, text: result.text, elapsedMs: Date.now() - started });
    }
    const fragments = result.hit.selections.word?.geometry.fragments ?? [];
    const right = Math.max(...fragments.map((f) => f.globalLogical.x + f.globalLogical.width));
    const rightOfPointer = Math.max(0, Math.ceil(right - result.hit.anchor.globalLogical.x));
    return { text: result.text.trim(), rightOfPointer };
  } catch (error) {
    if (!(error instanceof CursorCaptureProviderError)) throw error;
    return null;
  }
}
