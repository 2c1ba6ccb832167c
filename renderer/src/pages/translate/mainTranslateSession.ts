// The main window's one Translate session, on its translation engine.
import { useSyncExternalStore } from "react";
import { readSetting, validSetting } from "../../core/settingsSchema";
import { settingsStore } from "../../core/stores";
import { mainTranslationEngine, onTranslationStream, reuseHistorySetting } from "./mainTranslationEngine";
import { createTranslateSession, type TranslateSession, type TranslateSessionState } from "./translateSession";

let session: TranslateSession | undefined;

// Made on the first use, after the stores opened: it starts at the user's
// default target language and keeps what the user changes there.
export function mainTranslateSession(): TranslateSession {
  if (session) return session;
  session = createTranslateSession({
    translate: (request) =>
      mainTranslationEngine().translate({
        ...request,
        trigger: "main-window",
        eventTargets: ["main"],
        // The Translate section shows its runs itself.
        skipShowTranslationWindow: true,
        reuseHistory: reuseHistorySetting(),
      }),
    cancel: (correlationId) => mainTranslationEngine().cancel(correlationId),
    onStream: onTranslationStream,
    schedule: (run, ms) => {
      const timer = setTimeout(run, ms);
      return () => clearTimeout(timer);
    },
    now: () => performance.now(),
    newId: () => crypto.randomUUID(),
    developerMode: () => readSetting("app.developerMode"),
  });
  const current = session;
  let defaultTarget = readSetting("translation.defaultTargetLang");
  current.edit({ target: defaultTarget });
  // A new default moves a target the user has not changed themselves.
  settingsStore.subscribe("translation.defaultTargetLang", (stored) => {
    const next = validSetting("translation.defaultTargetLang", stored);
    if (current.get().target === defaultTarget) current.edit({ target: next });
    defaultTarget = next;
  });
  return current;
}

export function useTranslateSession(): TranslateSessionState {
  const current = mainTranslateSession();
  return useSyncExternalStore(current.subscribe, current.get);
}

// One part of the session: the component renders again only when that part
// changes (a streamed result re-renders the results, not the whole section).
// The part must be a value or a reference the session keeps until it changes.
export function useTranslateSessionPart<T>(part: (state: TranslateSessionState) => T): T {
  const current = mainTranslateSession();
  return useSyncExternalStore(current.subscribe, () => part(current.get()));
}
