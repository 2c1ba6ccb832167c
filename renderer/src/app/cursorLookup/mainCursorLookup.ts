// The main window's cursor lookup nodes: the lookup on the native side, the
// OCR capture kept in the OCR history, and the panel beside the pointer.
import { type CommandKey, invoke } from "../../core/bridge";
import { commandBus, executeBusCommand } from "../../core/bus/windowBus";
import { log } from "../../core/log";
import { trackAnalyticsEvent } from "../../observability/analyticsBus";
import { settingsStore } from "../../core/stores";
import { nativeOcrServiceId } from "../../shared/ocrServiceResolution";
import { recognizeWithExtension } from "../screenshotOcr/extensionOcrRuntime";
import { ocrServices } from "../screenshotOcr/ocrServiceRegistry";
import { handTextToPanel } from "../../shared/panelHandOver";
import type { WorkflowExecutable } from "../workflows/workflowEngine";
import { recordCursorCaptureInHistory } from "./cursorCaptureHistory";
import type { BusCommandDefinition } from "../../core/bus/commandBus";
import { cursorLookupFeedbackShowCommand } from "../../pages/capsule/cursorLookupFeedback";
import { cleanupLimitMs, CursorLookupInteractions, feedbackOwner } from "./cursorLookupInteractions";
import {
  cursorCaptureExecutable,
  panelTranslationExecutable,
  type PermissionRecoveryTask,
  type PressDeps,
} from "./cursorLookupWorkflow";
import { createPermissionRecovery, type PermissionRecovery } from "./cursorLookupRecovery";
import { panelOffsetBesideWordAt } from "./panelBesideWord";
import { type CursorLookupHost, runCursorTextLookup } from "./cursorTextLookup";
import { switchCursorLookupScope, switchScopeCommand } from "./cursorLookupScopeSwitch";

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
  ocr: {
    list: ocrServices,
    recognize: (image, language, service) => recognizeWithExtension(image, language, service.id),
  },
  log: {
    step: (line, fields) => log.step(line, fields),
    lifecycle: (line, fields) => log.lifecycle(line, fields),
    terminalResult: (line, fields) => log.terminalResult(line, fields),
    terminalFailure: (line, fields) => log.terminalFailure(line, fields),
    unavailable: (line, fields) => log.unavailable(line, fields),
    degraded: (line, fields) => log.degraded(line, fields),
  },
  track: trackAnalyticsEvent,
  now: () => Date.now(),
};

let interactions: CursorLookupInteractions | undefined;

// The main window's presses of the lookup shortcut (one store per window).
export function mainCursorLookupInteractions(): CursorLookupInteractions {
  interactions ??= new CursorLookupInteractions({
    bus: () => commandBus(),
    invoke: (command, args) => invoke(command, args),
    newId: () => crypto.randomUUID(),
    degraded: (line, error) => log.degraded(line, error),
  });
  return interactions;
}

let recovery: PermissionRecovery | undefined;

// The main window's one permission recovery task.
export function permissionRecovery(): PermissionRecovery {
  recovery ??= createPermissionRecovery({
    notify: (notice) => pressDeps().notify(notice),
    openSettings: async (permission) => {
      const answer = record(await invoke("performMacosPermissionAction", { permission, action: "open_settings" }));
      if (answer.status !== "dispatched")
        throw new Error(typeof answer.cause === "string" ? answer.cause : "the system settings could not be opened");
    },
    lookUpAgain: (at) =>
      executeBusCommand("workflow.runCursorLookupInteraction", {
        cursorPosition: at,
        permissionContinuationAttempted: true,
      }),
    degraded: (line, error) => log.degraded(line, error),
  });
  return recovery;
}

const startPermissionRecovery = (task: PermissionRecoveryTask) => permissionRecovery().start(task);

// The panel's switch of scope.
export function cursorLookupBusCommands(): BusCommandDefinition[] {
  return [
    {
      id: switchScopeCommand,
      senders: ["translation"],
      descriptionKey: `commands.${switchScopeCommand}`,
      run: (args) =>
        switchCursorLookupScope(
          {
            interactions: mainCursorLookupInteractions(),
            showHighlight: (request) => invoke("showOcrWordHighlight", { request }),
            handToPanel: (fragment) => handTextToPanel(commandBus(), fragment),
            newId: () => crypto.randomUUID(),
            degraded: (line, error) => log.degraded(line, error),
          },
          args,
        ),
    },
  ];
}

// The capsule shows a press's notices beside the pointer; one it cannot show is only logged. A
// capsule still loading answers late: its notice is worth the wait.
const feedbackLimitMs = 5000;
const pressDeps = (): PressDeps => ({
  interactions: mainCursorLookupInteractions(),
  notify: (notice) =>
    void executeBusCommand(cursorLookupFeedbackShowCommand, notice, {
      target: feedbackOwner,
      timeoutMs: feedbackLimitMs,
    }).catch((error: unknown) => log.degraded(`[cursor-word] the ${notice.kind} notice was not shown`, error)),
  dismiss: (token) =>
    void executeBusCommand(
      "window.dismissCursorLookupFeedback",
      { cursorLookupInteractionToken: token },
      { target: feedbackOwner, timeoutMs: cleanupLimitMs },
    ).catch((error: unknown) => log.degraded("[cursor-word] the lookup's notice was not dismissed", error)),
  startRecovery: (task) => startPermissionRecovery(task),
  setTimer: (run, ms) => {
    const timer = setTimeout(run, ms);
    return () => clearTimeout(timer);
  },
});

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
      lookup: (params, cursor, diagnosticId, origin, press) =>
        runCursorTextLookup(cursorLookupHost, params, cursor, diagnosticId, origin, press),
      press: pressDeps(),
      cursorPosition: pointerNow,
      hideHighlight: async (identity) => void (await invoke("hideOcrWordHighlight", { request: identity })),
      // An OCR read is kept in the OCR history beside the translation, which need not wait for
      // it; text the application gave through UI Automation was never captured.
      found: ({ result, cursor, diagnosticId, elapsedMs }) => {
        if (result.hit?.source === "structured_accessibility") return;
        void recordCursorCaptureInHistory({
          cursor,
          diagnosticId,
          text: result.text,
          elapsedMs,
          serviceId: result.serviceId ?? nativeOcrServiceId,
          recognitionMode: result.recognitionMode ?? "auto",
        });
      },
      now: () => Date.now(),
    }),
    panelTranslationExecutable({
      // Shown before the text arrives, beside the outlined word, taking the keyboard.
      showPanel: async (at, reach) =>
        void (await invoke("showTranslationNearCursor", {
          x: at.x,
          y: at.y,
          offsetX: await panelOffsetBesideWordAt(invoke, at, reach),
          openIntent: "explicitOpen",
          requiresKeyboardFocus: true,
        })),
      handToPanel: (fragment) => handTextToPanel(commandBus(), fragment),
      cursorPosition: pointerNow,
    }),
  ];
}
