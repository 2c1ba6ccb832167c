// The shortcut manager of the main window on the shell: each shortcut's
// channel, its guarded registration and the actions it runs.
import { invoke, invokePlugin } from "../../core/bridge";
import { commandBus } from "../../core/bus/windowBus";
import { log } from "../../core/log";
import { settingsStore } from "../../core/stores";
import { handTextToPanel } from "../../shared/panelHandOver";
import { shortcutBindingsKey, type ShortcutAction } from "../../shared/shortcutBindings";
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

async function runAction(action: ShortcutAction, activation: ShortcutActivation): Promise<void> {
  if (action === "screenshot-ocr") {
    await startScreenshotOcr();
    return;
  }
  // The capture and the press it may release share one id.
  const id = operationId();
  if (action === "translate-region-live") {
    await startRegionTranslation();
    return;
  }
  let text = "";
  if (action === "translate-selection") {
    // The window the native side saw in front at the press holds the selection.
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
    // Read while the user's application still has the foreground.
    const outcome = record(
      await invoke("resolveSelectionCapture", {
        request: {
          diagnosticId: id,
          useCase: "selection-translate-shortcut",
          trigger: "keyboard",
          registeredShortcutActivation: { shortcut: activation.shortcut, id: activation.id, diagnosticId: id },
          target,
          requestedAt: Date.now(),
        },
      }),
    );
    text = outcome.status === "resolved" && typeof outcome.text === "string" ? outcome.text.trim() : "";
  }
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
    subscribe: (listener) => void settingsStore.subscribe(shortcutBindingsKey, listener),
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
