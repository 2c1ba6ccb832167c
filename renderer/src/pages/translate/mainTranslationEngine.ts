// The main window's one translation engine: the page's services through the
// pipeline, results into the history of the window's client database.
import { invoke } from "../../core/bridge";
import { trackAnalyticsEvent } from "../../observability/analyticsBus";
import { log } from "../../core/log";
import { readSetting } from "../../core/settingsSchema";
import { mainHistorySink } from "../../history/mainHistory";
import type { StreamEvent } from "../../translation/run/resultStream";
import { TranslationEngine } from "../../translation/run/translationEngine";
import { isLifecycle, type TranslationWindowPort } from "../../translation/run/windowChecks";
import { sendToOtherWindows } from "./streamNotices";
import { sourceConfigHash } from "./sourceConfigIdentity";
import { describeSource, runForEngine } from "./translateRunner";

type Listener = (event: StreamEvent) => void;
const listeners = new Set<Listener>();
let engine: TranslationEngine | undefined;

export function onTranslationStream(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export const reuseHistorySetting = () => readSetting("translation.reuseHistory");

// One engine runs one translation at a time: the Translate section's and the
// workflows' steps each have their own, so neither stops the other.
let workflowEngine: TranslationEngine | undefined;

export function mainTranslationEngine(): TranslationEngine {
  engine ??= newMainWindowEngine(translationWindow);
  return engine;
}

// A workflow's steps show no window of their own.
export function workflowTranslationEngine(): TranslationEngine {
  workflowEngine ??= newMainWindowEngine(undefined);
  return workflowEngine;
}

const panelLabel = "translation";
const lifecycleOf = (value: unknown) => (isLifecycle(value) ? value : null);

// The translation panel, as the runs that show in it see it.
const translationWindow: TranslationWindowPort = {
  state: async () => {
    // The native window's own state: the shell's window records do not follow its shows.
    const [frame, pinned] = await Promise.all([
      invoke<{ visible?: unknown; focused?: unknown } | null>("getWindowFrameState", { label: panelLabel }),
      invoke<unknown>("getTranslationPinned"),
    ]);
    return { visible: frame?.visible === true, focused: frame?.focused === true, pinned: pinned === true };
  },
  lifecycle: async () => lifecycleOf(await invoke<unknown>("getWindowLifecycleState", { label: panelLabel })),
  show: async (revealIntent, openIntent) =>
    lifecycleOf(
      await invoke<unknown>("showTaskWindow", {
        label: panelLabel,
        revealIntent,
        ...(openIntent ? { openIntent } : {}),
      }),
    ),
  hide: async () => {
    await invoke("hideWindow", { label: panelLabel });
  },
  hideIfLifecycleCurrent: async (lifecycle) => {
    await invoke("hideWindowIfLifecycleCurrent", {
      label: panelLabel,
      expectedVersion: lifecycle.version,
      expectedIntent: lifecycle.intent,
    });
  },
};

function newMainWindowEngine(window: TranslationWindowPort | undefined): TranslationEngine {
  return new TranslationEngine({
    run: runForEngine,
    describe: describeSource,
    configHash: async (source) => (await sourceConfigHash(source)).configHash,
    history: mainHistorySink(),
    // Capability instances carry no retention of their own: the setting's holds for each.
    historyRetention: () => readSetting("translation.historyRetention"),
    sink: (event) => {
      for (const listener of [...listeners]) listener(event);
      sendToOtherWindows(event);
    },
    schedule: (run, ms) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    },
    now: Date.now,
    track: trackAnalyticsEvent,
    log: (line, fields) => log.degraded(`[${line}]`, fields ?? {}),
    logUnavailable: (line) => log.unavailable(line),
    ...(window ? { window } : {}),
    // The run's end: it asked no service, for this reason.
    logGiveUp: (reason, fields) => log.terminalResult("[translation.engine.window.cancelled]", { reason, ...fields }),
  });
}
