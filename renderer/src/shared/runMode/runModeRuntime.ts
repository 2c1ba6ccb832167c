// The one controller of the main page, over the native commands. Its usage
// events wait until the main window's tracker is connected (after the first
// mount), so a change settled at boot is not lost before observability starts.
import { invoke, listen } from "../../core/bridge";
import { log } from "../../core/log";
import { localStore } from "../../core/stores";
import { pendingChangeKey } from "./runModeChangeAnalytics";
import { RunModeController, stateChangedEvent } from "./runModeController";

type Tracker = (event: string, props: Record<string, unknown>) => void;

let controller: RunModeController | null = null;
let connectTracker: (tracker: Tracker) => void = () => {};
const tracker = new Promise<Tracker>((resolve) => {
  connectTracker = resolve;
});

// The main window's consent-gated tracker, once observability has started.
export function connectRunModeAnalytics(track: Tracker): void {
  connectTracker(track);
}

export function runModeController(): RunModeController {
  controller ??= new RunModeController({
    snapshot: () => invoke("windowsRunModeSnapshot"),
    savePreference: (target) => invoke("saveWindowsRunModePreference", { target }),
    begin: (target) => invoke("beginWindowsRunModeTransition", { target, persistPreference: true }),
    commit: (transitionId) => invoke("commitWindowsRunModeTransition", { transitionId }),
    listenStateChanged: async (handler) => {
      await listen<unknown>(stateChangedEvent, (event) => handler(event.payload));
    },
    log: (kind, line) => (kind === "terminalResult" ? log.terminalResult(line) : log.degraded(line)),
    analytics: {
      track: async (event, props) => (await tracker)(event, props),
      readCheckpoint: () => localStore.get(pendingChangeKey),
      writeCheckpoint: (value) =>
        value === null ? localStore.delete(pendingChangeKey) : localStore.set(pendingChangeKey, value),
      degraded: (line) => log.degraded(line),
    },
  });
  return controller;
}
