// The shortcut manager of the main window on the shell: each shortcut's
// channel, its guarded registration and the actions and workflows it runs.
import { invoke, invokePlugin } from "../../core/bridge";
import { panelOffsetAtPoint } from "../../pages/capsule/panelBesideLine";
import { commandBus } from "../../core/bus/windowBus";
import { t, tKey } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { settingsStore } from "../../core/stores";
import { handTextToPanel } from "../../shared/panelHandOver";
import { type BindingTarget, shortcutBindingsKey } from "../../shared/shortcutBindings";
import { startsFromScreen, userWorkflowPrefix, userWorkflowsKey, userWorkflowsOf } from "../../shared/userWorkflows";
import { runWorkflowFromPage } from "../../shared/workflowRunner";
import { runWorkflowOnSelection } from "../../shared/workflowOnSelection";
import { isRecordingShortcut, onShortcutRecording } from "../../shared/shortcutRecording";
import { startScreenshotOcr } from "../screenshotOcr/screenshotOcrRun";
import { startRegionTranslation } from "../regionTranslation/regionTranslationStart";
import { createShortcutManager, type ShortcutActivation, type ShortcutEvent } from "./shortcutManager";

interface ShellChannel {
  close(): void;
}
type ChannelConstructor = new (onmessage: (message: unknown) => void) => ShellChannel;

function channelOf(onEvent: (event: ShortcutEvent) => void): ShellChannel {
  const internals = (window as unknown as Record<string, { Channel?: ChannelConstructor } | undefined>)
    .__VELQUIST_INTERNALS__;
  if (!internals?.Channel) throw new Error("the shell's channels are not available");
  return new internals.Channel((message) =>
    onEvent(typeof message === "object" && message !== null ? (message as ShortcutEvent) : {}),
  );
}

const record = (value: unknown) =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};

// Where the panel opens: the pointer the native side saw at the press, else now.
async function pointerOf(activation: ShortcutActivation): Promise<{ x: number; y: number }> {
  const seen = record(activation.desktopCursorInfo);
  if (typeof seen.x === "number" && typeof seen.y === "number") return { x: seen.x, y: seen.y };
  const now = record(await invoke("getCursorPosition").catch(() => ({})));
  return { x: typeof now.x === "number" ? now.x : 0, y: typeof now.y === "number" ? now.y : 0 };
}

// An operation id ("op-" and 24 hexadecimal digits), which the capture keeps as it is.
function operationId(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(12));
  return `op-${Array.from(bytes, (byte) => byte.toString(16).padStart(2, "0")).join("")}`;
}

// The text selected in the window the native side saw in front at the press,
// read while the user's application still has the foreground; "" for none.
async function selectedText(
  activation: ShortcutActivation,
  id: string,
  useCase: "selection-translate-shortcut" | "workflow-read-selection",
): Promise<string> {
  const seen = record(activation.desktopCursorInfo);
  const target =
    typeof seen.source_hwnd === "number" && typeof seen.source_pid === "number"
      ? {
          hwnd: seen.source_hwnd,
          pid: seen.source_pid,
          process: typeof seen.source_process === "string" ? seen.source_process : null,
          cursor: typeof seen.x === "number" && typeof seen.y === "number" ? { x: seen.x, y: seen.y } : null,
        }
      : null;
  const outcome = record(
    await invoke("resolveSelectionCapture", {
      request: {
        diagnosticId: id,
        useCase,
        trigger: "keyboard",
        registeredShortcutActivation: { shortcut: activation.shortcut, id: activation.id, diagnosticId: id },
        target,
        requestedAt: Date.now(),
      },
    }),
  );
  return outcome.status === "resolved" && typeof outcome.text === "string" ? outcome.text.trim() : "";
}

// The notice of a workflow's shortcut takes the capsule's window from the
// bar of the selection it ran on; a panel the person has open there keeps it.
async function workflowNotice(message: string, tone: "done" | "failed"): Promise<void> {
  const bus = commandBus();
  await bus.execute("capsule.hide", { reason: "workflow-shortcut" }, { target: "capsule" });
  const status = await bus.execute("capsule.toast.show", { message, tone }, { target: "capsule" });
  if (status === "suppressed") log.step("[workflow] a shortcut's notice was not shown: another surface is open");
}

const storedWorkflow = (workflowId: string) =>
  userWorkflowsOf(settingsStore.get(userWorkflowsKey)).find((workflow) => workflow.id === workflowId);

async function runAction(action: BindingTarget, activation: ShortcutActivation): Promise<void> {
  if (action === "screenshot-ocr") {
    await startScreenshotOcr();
    return;
  }
  // The capture and the press it may release share one id.
  const id = operationId();
  if (action.startsWith(userWorkflowPrefix)) {
    await runWorkflowOnSelection(
      {
        readSelection: () => selectedText(activation, id, "workflow-read-selection"),
        labelOf: (workflowId) => storedWorkflow(workflowId)?.label,
        startsFromScreen: (workflowId) => {
          const workflow = storedWorkflow(workflowId);
          return workflow !== undefined && startsFromScreen(workflow);
        },
        run: runWorkflowFromPage,
        notify: (message, tone) => workflowNotice(message, tone),
        t,
        tKey: (text) => tKey(text),
        degraded: (line, error) => log.degraded(line, error),
      },
      action,
      "shortcut",
    );
    return;
  }
  if (action === "translate-region-live") {
    await startRegionTranslation();
    return;
  }
  const text =
    action === "translate-selection" ? await selectedText(activation, id, "selection-translate-shortcut") : "";
  const at = await pointerOf(activation);
  if (action === "translate-word-under-cursor") {
    // The lookup workflow reads the word, outlines it and hands it to the panel it shows; a
    // press while a lookup still runs stops that one, and the newest press is looked up.
    await commandBus().execute("workflow.runCursorLookupInteraction", { cursorPosition: at, diagnosticId: id });
    return;
  }
  await invoke("showTranslationNearCursor", {
    x: at.x,
    y: at.y,
    offsetX: 0,
    offsetY: await panelOffsetAtPoint(invoke, at),
    openIntent: "explicitOpen",
    requiresKeyboardFocus: true,
  });
  if (text !== "") await handTextToPanel(commandBus(), { id, text });
}

let installed: Promise<void> | undefined;

// Once per main window document.
export function installShortcutManager(): Promise<void> {
  installed ??= createShortcutManager({
    read: () => settingsStore.get<unknown>(shortcutBindingsKey),
    workflowIds: () => userWorkflowsOf(settingsStore.get(userWorkflowsKey)).map((workflow) => workflow.id),
    subscribe: (listener) => {
      settingsStore.subscribe(shortcutBindingsKey, listener);
      settingsStore.subscribe(userWorkflowsKey, listener);
    },
    recording: isRecordingShortcut,
    onRecording: (listener) => void onShortcutRecording(listener),
    register: async (shortcut, translationPanelIntent, onEvent) => {
      const channel = channelOf(onEvent);
      try {
        await invoke("registerGuardedGlobalShortcut", { shortcut, handler: channel, translationPanelIntent });
      } catch (error) {
        channel.close();
        throw error;
      }
      return async () => {
        channel.close();
        await invokePlugin("plugin:global-shortcut|unregister", { shortcut });
      };
    },
    observe: (report) => invoke("observeShortcutActivation", report),
    run: runAction,
    clearEarlier: async () => void (await invokePlugin("plugin:global-shortcut|unregister_all")),
    degraded: (line, error) => log.degraded(line, error),
  }).install();
  return installed;
}
