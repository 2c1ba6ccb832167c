// The main window's one translation engine: the page's services through the
// pipeline, results into the history of the window's client database.
import { trackAnalyticsEvent } from "../../observability/analyticsBus";
import { log } from "../../core/log";
import { readSetting } from "../../core/settingsSchema";
import { mainHistorySink } from "../../history/mainHistory";
import type { StreamEvent } from "../../translation/run/resultStream";
import { TranslationEngine } from "../../translation/run/translationEngine";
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
  engine ??= newMainWindowEngine();
  return engine;
}

export function workflowTranslationEngine(): TranslationEngine {
  workflowEngine ??= newMainWindowEngine();
  return workflowEngine;
}

function newMainWindowEngine(): TranslationEngine {
  return new TranslationEngine({
    run: runForEngine,
    describe: describeSource,
    configHash: async (source) => (await sourceConfigHash(source)).configHash,
    history: mainHistorySink(),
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
  });
}
