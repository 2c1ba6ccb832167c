// Instant translation of a selection, without the capsule: the native input
// pipeline sends "selection-instant-translation" for each selection, and the
// main window's runtime makes sure there is text (asking the selection
// pipeline when the event carries none and the compatibility copy is
// allowed) and shows it translated in the light window's mini panel or in
// the translation panel. The native
// side's copy of the four settings is kept current, latest change wins.
import { toast } from "sonner";
import { readSetting } from "../core/settingsSchema";
import { invoke, listen } from "../core/bridge";
import { panelOffsetAtPoint } from "../pages/capsule/panelBesideLine";
import { commandBus } from "../core/bus/windowBus";
import { t } from "../core/i18n/textCatalogue";
import { log } from "../core/log";
import { settingsStore } from "../core/stores";
import { instantTranslationKeys } from "../shared/instantTranslationKeys";
import { handTextToPanel, handToCapsuleMini } from "../shared/panelHandOver";

export { instantTranslationKeys };

export interface InstantTranslationConfig {
  enabled: boolean;
  presentation: string;
  panelVisibleOnly: boolean;
  compatibilityCopy: boolean;
}

export type InstantOutcome = "presented" | "superseded" | "rejected" | "failed";

export interface InstantTranslationHost {
  read(key: string): unknown;
  subscribe(key: string, listener: () => void): void;
  listen(handler: (payload: unknown) => void): Promise<unknown>;
  sendConfig(config: InstantTranslationConfig): Promise<unknown>;
  // The selection pipeline's answer for a selection the event did not carry.
  resolveSelection(request: Record<string, unknown>): Promise<{ status?: string; text?: string } | null>;
  // Shows the panel and hands it the text.
  presentInPanel(fragment: Record<string, unknown>, signal: AbortSignal): Promise<void>;
  // Shows the text translated in the light window's mini panel.
  presentInMini(request: Record<string, unknown>, signal: AbortSignal): Promise<void>;
  notify(kind: "runtime-unavailable" | "presentation-failed", detail: string): void;
  degraded(line: string, error?: unknown): void;
}

const record = (value: unknown) =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
const isPositiveSafeInteger = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) > 0;

export function instantConfigFromSettings(
  read: (key: string) => unknown,
  available: boolean,
): InstantTranslationConfig {
  const flag = (key: string) => read(key) === true;
  const presentation = read(instantTranslationKeys.presentation);
  return {
    enabled: available && flag(instantTranslationKeys.enabled),
    presentation: typeof presentation === "string" ? presentation : "panel",
    panelVisibleOnly: flag(instantTranslationKeys.panelVisibleOnly),
    compatibilityCopy: flag(instantTranslationKeys.compatibilityCopy),
  };
}

export interface InstantTranslationRuntime {
  // Listens, then sends the settings now and after every change of them.
  install(): Promise<void>;
  handle(payload: unknown): Promise<InstantOutcome>;
  readonly available: boolean;
}

export function createInstantTranslationRuntime(
  host: InstantTranslationHost,
  now: () => number = Date.now,
): InstantTranslationRuntime {
  let available = true;
  let highestSequence = 0;
  let running: AbortController | null = null;
  let sendSeq = 0;
  let sends: Promise<unknown> = Promise.resolve();

  const markUnavailable = (error: unknown) => {
    if (!available) return;
    available = false;
    const fields = record(error);
    const detail =
      typeof fields.code === "string"
        ? `capability=${String(fields.capability ?? "")} code=${fields.code} reason=${String(fields.reason ?? "")}`
        : `code=ipc_invoke_failed errorType=${error instanceof Error ? error.name : typeof error}`;
    host.degraded(`[selection-instant-translation] listener unavailable ${detail}`, error);
    host.notify("runtime-unavailable", detail);
  };

  // Latest change wins: a queued send that a newer one overtook sends nothing.
  const syncConfig = (): Promise<unknown> => {
    const mine = (sendSeq += 1);
    sends = sends.then(async () => {
      if (mine !== sendSeq) return;
      try {
        await host.sendConfig(instantConfigFromSettings(host.read, available));
      } catch (error) {
        const wasAvailable = available;
        markUnavailable(error);
        if (wasAvailable) await host.sendConfig(instantConfigFromSettings(host.read, false)).catch(() => undefined);
      }
    });
    return sends;
  };

  const handle = async (payload: unknown): Promise<InstantOutcome> => {
    const event = record(payload);
    const id =
      typeof event.diagnosticId === "string" && event.diagnosticId !== "" ? event.diagnosticId : crypto.randomUUID();
    const sequence = event.inputSequence;
    if (isPositiveSafeInteger(sequence)) {
      if (sequence <= highestSequence) return "superseded";
      highestSequence = sequence;
    }
    running?.abort("superseded");
    const controller = new AbortController();
    running = controller;
    const superseded = () => controller.signal.aborted;
    const selection = record(event.selection);
    let text = typeof selection.text === "string" ? selection.text.trim() : "";
    if (text === "" && event.compatibilityCopy === true) {
      const cursor = record(event.cursor);
      const target = selection.target ?? {
        hwnd: event.sourceHwnd ?? null,
        pid: event.sourcePid ?? null,
        process: event.sourceProcess ?? null,
        cursor,
      };
      try {
        const resolved = await host.resolveSelection({
          diagnosticId: id,
          useCase: "selection-auto-translate",
          evidenceRef: selection.evidenceRef ?? null,
          trigger: typeof event.trigger === "string" ? event.trigger : null,
          target,
          cursor,
        });
        if (superseded()) return "superseded";
        if (resolved?.status === "resolved" && typeof resolved.text === "string") text = resolved.text.trim();
      } catch (error) {
        if (superseded()) return "superseded";
        host.degraded(`[selection-instant-translation] selection not resolved diagnosticId=${id}`, error);
      }
    }
    if (superseded()) return "superseded";
    if (text === "") return "rejected";
    const trigger = typeof event.trigger === "string" ? event.trigger : null;
    const sourceFields = {
      sourceProcess: typeof event.sourceProcess === "string" ? event.sourceProcess : null,
      sourceHwnd: event.sourceHwnd ?? null,
      sourcePid: event.sourcePid ?? null,
    };
    try {
      if (event.presentation === "mini") {
        const cursor = record(event.cursor);
        await host.presentInMini(
          {
            interactionId: id,
            text,
            textOrigin: { kind: "selection", projection: event.selection ?? null },
            trigger,
            cursorPosition: event.cursor ?? null,
            ...sourceFields,
            invocation: {
              primaryInput: { kind: "value", ioType: "text", value: text },
              trigger,
              selectionTarget: selection.target ?? null,
              pointerHint: { x: cursor.x ?? null, y: cursor.y ?? null },
              metadata: {
                applicationRevealIntent: "passive_selection",
                sourceSurface: "selection-instant-translation",
                invokedAt: now(),
                depth: 0,
              },
            },
          },
          controller.signal,
        );
        return superseded() ? "superseded" : "presented";
      }
      await host.presentInPanel(
        {
          interactionId: id,
          interactionInputSequence: isPositiveSafeInteger(sequence) ? sequence : null,
          text,
          sourceLang: null,
          trigger: typeof event.trigger === "string" ? event.trigger : null,
          translationOrigin: "selection",
          sourceProcess: typeof event.sourceProcess === "string" ? event.sourceProcess : null,
          cursorPosition: event.cursor ?? null,
          requiresKeyboardFocus: false,
          invokedAt: now(),
        },
        controller.signal,
      );
      return superseded() ? "superseded" : "presented";
    } catch (error) {
      if (superseded()) return "superseded";
      host.degraded(
        `[selection-instant-translation] presentation failed diagnosticId=${id} presentation=${event.presentation === "mini" ? "mini" : "panel"}`,
        error,
      );
      host.notify("presentation-failed", error instanceof Error ? error.message : String(error));
      return "failed";
    } finally {
      if (running === controller) running = null;
    }
  };

  return {
    handle,
    get available() {
      return available;
    },
    install: async () => {
      try {
        await host.listen((payload) => void handle(payload));
      } catch (error) {
        markUnavailable(error);
        await host.sendConfig(instantConfigFromSettings(host.read, false)).catch(() => undefined);
        return;
      }
      for (const key of Object.values(instantTranslationKeys)) host.subscribe(key, () => void syncConfig());
      await syncConfig();
    },
  };
}

let installed: Promise<void> | undefined;

// Once per main window document; a second call does nothing.
export function installSelectionInstantTranslationRuntime(): Promise<void> {
  installed ??= (async () => {
    const runtime = createInstantTranslationRuntime({
      read: (key) => settingsStore.get<unknown>(key),
      subscribe: (key, listener) => void settingsStore.subscribe(key, listener),
      listen: (handler) => listen("selection-instant-translation", (event) => handler(event.payload)),
      sendConfig: (config) => invoke("setSelectionInstantTranslationConfig", { config }),
      resolveSelection: (request) => invoke("resolveSelectionCapture", { request }),
      presentInMini: async (request, signal) => {
        await invoke("ensureSecondaryApplicationWindow", { label: "capsule" });
        const answer = await handToCapsuleMini(
          commandBus(),
          { ...request, targetLang: readSetting("translation.defaultTargetLang") },
          signal,
        );
        if (answer !== "presented") throw new Error(`the mini panel was not shown (${answer})`);
      },
      presentInPanel: async (fragment) => {
        const cursor = record(fragment.cursorPosition);
        const at = { x: Number(cursor.x ?? 0), y: Number(cursor.y ?? 0) };
        await invoke("showTranslationNearCursor", {
          ...at,
          offsetY: await panelOffsetAtPoint(invoke, at),
          requiresKeyboardFocus: false,
        });
        await handTextToPanel(commandBus(), {
          ...fragment,
          id: String(fragment.interactionId),
          text: String(fragment.text),
        });
      },
      notify: (kind, detail) => {
        if (kind === "runtime-unavailable") {
          toast.error(t("settings.translation.selectionInstant.runtimeUnavailable"), {
            id: "selection-instant-translation-listener-unavailable",
            description: readSetting("app.developerMode")
              ? `${t("settings.translation.selectionInstant.runtimeUnavailableAction")} (SELECTION_INSTANT_TRANSLATION_LISTENER_UNAVAILABLE)`
              : t("settings.translation.selectionInstant.runtimeUnavailableAction"),
          });
        } else {
          // The cause is for developers and the log; a person reads what happened.
          log.degraded("[selection-instant-translation] presentation failed", { detail });
          toast.error(t("settings.translation.selectionInstant.presentationFailed"), {
            id: "selection-instant-translation-presentation-failed",
            description: readSetting("app.developerMode")
              ? detail
              : t("settings.translation.selectionInstant.presentationFailedAction"),
          });
        }
      },
      degraded: (line, error) => log.degraded(line, error),
    });
    await runtime.install();
  })();
  return installed;
}
