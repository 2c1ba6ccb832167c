// The main window's cursor lookup nodes: the lookup on the native side, the
// OCR capture kept in the OCR history, and the panel beside the pointer.
import { type CommandKey, invoke } from "../../core/bridge";
import { commandBus } from "../../core/bus/windowBus";
import { log } from "../../core/log";
import { settingsStore } from "../../core/stores";
import { handTextToPanel } from "../../shared/panelHandOver";
import type { WorkflowExecutable } from "../workflows/workflowEngine";
import { recordCursorCaptureInHistory } from "./cursorCaptureHistory";
import { cursorCaptureExecutable, panelTranslationExecutable } from "./cursorLookupWorkflow";
import { type CursorLookupHost, runCursorTextLookup } from "./cursorTextLookup";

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

const record = (value: unknown) =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};

async function pointerNow(): Promise<{ x: number; y: number }> {
  const now = record(await invoke("getCursorPosition"));
  if (typeof now.x !== "number" || typeof now.y !== "number") throw new Error("the pointer's position is unknown");
  return { x: now.x, y: now.y };
}

export function mainCursorLookupExecutables(): WorkflowExecutable[] {
  return [
    cursorCaptureExecutable({
      lookup: (params, cursor, diagnosticId, origin) =>
        runCursorTextLookup(cursorLookupHost, params, cursor, diagnosticId, origin),
      cursorPosition: pointerNow,
      hideHighlight: async (identity) => void (await invoke("hideOcrWordHighlight", { request: identity })),
      // An OCR read is kept in the OCR history beside the translation, which need not wait for
      // it; text the application gave through UI Automation was never captured.
      found: ({ result, cursor, diagnosticId, elapsedMs }) => {
        if (result.hit.source === "structured_accessibility") return;
        void recordCursorCaptureInHistory({ cursor, diagnosticId, text: result.text, elapsedMs });
      },
      now: () => Date.now(),
    }),
    panelTranslationExecutable({
      // Shown before the text arrives, past the outlined word, taking the keyboard.
      showPanel: async (at, offsetX) =>
        void (await invoke("showTranslationNearCursor", {
          x: at.x,
          y: at.y,
          offsetX,
          openIntent: "explicitOpen",
          requiresKeyboardFocus: true,
        })),
      handToPanel: (fragment) => handTextToPanel(commandBus(), fragment),
      cursorPosition: pointerNow,
    }),
  ];
}
