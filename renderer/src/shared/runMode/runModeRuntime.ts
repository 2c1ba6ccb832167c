// The one controller of the main page, over the native commands.
import { invoke, listen } from "../../core/bridge";
import { log } from "../../core/log";
import { RunModeController, stateChangedEvent } from "./runModeController";

let controller: RunModeController | null = null;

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
  });
  return controller;
}
