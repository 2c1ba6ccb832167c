// What the Translate section is doing, kept outside its component: the text,
// the languages, the chosen service and the run with its results. Leaving the
// section and coming back finds them as they were, and a run goes on while
// another section is on screen.
import type { StreamEvent } from "../../translation/run/resultStream";
import { applyStreamEvent, cancelViews, startViews, type TranslationViews } from "../../translation/run/streamViews";
import { hasText } from "../../core/i18n/textCatalogue";
import type { SourceFailure } from "../../translation/types";

// A service that sends nothing for this long is ended as not answering. The
// services' own calls stop after 30 s of silence, but the LLM translators
// declare no silence limit (a reasoning model may think for a long while
// before its first word) and may run for up to ten minutes; two minutes of
// nothing at all is past any thinking a person waits for.
export const serviceSilenceLimitMs = 120_000;

// The failure a silent service ends with; its message is a key of the text catalogue.
export const silentServiceFailure: SourceFailure = {
  message: "translate.noAnswer",
  retryable: true,
  diagnostics: { code: "SERVICE_SILENT" },
};

// A run the engine could not do: the program's own words when the error is a
// key of the catalogue, else a plain "could not run"; the engine's text
// only for a developer.
export function runFailureOf(error: unknown, developerMode: boolean): SourceFailure {
  const cause = (error instanceof Error ? error.message : String(error)).trim();
  if (hasText(cause)) return { message: cause, diagnostics: { code: "TRANSLATION_RUN_FAILED" } };
  return {
    message: "translate.runFailed",
    ...(developerMode && cause !== "" ? { details: cause } : {}),
    diagnostics: { code: "TRANSLATION_RUN_FAILED" },
  };
}

export const allServices = "*";
// The choice that sends a text where the translation default set routes it.
export const defaultServices = "default-set";

// A run of the default set: the services it routes to now, and whether they
// take turns (a fallback set), so that each shows once its turn comes.
export interface DefaultSetRun {
  refKeys: string[];
  oneAfterAnother: boolean;
}

export interface RunRequest {
  correlationId: string;
  text: string;
  sourceLang: string | null;
  targetLang: string;
  capabilityInstanceRefKeys: string[];
  forceRefresh: boolean;
  defaultRouting?: boolean;
}

export interface TranslateSessionDeps {
  translate(request: RunRequest): Promise<unknown>;
  cancel(correlationId: string): void;
  onStream(listener: (event: StreamEvent) => void): () => void;
  schedule(run: () => void, ms: number): () => void;
  now(): number;
  newId(): string;
  developerMode?(): boolean;
}

export interface TranslateSessionState {
  text: string;
  source: string;
  target: string;
  serviceRef: string;
  views: TranslationViews;
  order: string[];
  running: string | null;
  configureFirst: boolean;
}

export const initialTranslateState: TranslateSessionState = {
  text: "",
  source: "auto",
  target: "zh",
  serviceRef: "",
  views: {},
  order: [],
  running: null,
  configureFirst: false,
};

export const isBusy = (state: TranslateSessionState) =>
  Object.values(state.views).some((view) => view.status === "loading");

export interface TranslateSession {
  get(): TranslateSessionState;
  subscribe(listener: () => void): () => void;
  edit(change: Partial<Pick<TranslateSessionState, "text" | "source" | "target" | "serviceRef">>): void;
  // The services to run now; an empty choice asks for a service first.
  translate(services: readonly string[]): void;
  translateWithDefaultSet(run: DefaultSetRun): void;
  retry(refKey: string): void;
  cancel(): void;
}

export function createTranslateSession(deps: TranslateSessionDeps): TranslateSession {
  let state = initialTranslateState;
  const listeners = new Set<() => void>();
  // The running run's silence bound: one timer per run, not one per event.
  let silence: { correlationId: string; lastEventAt: number; stop: () => void } | undefined;
  let streamAttached = false;
  // The run whose "done" was seen: the engine has let it go, so nothing is cancelled for it.
  let endedRun: string | null = null;
  // The sources of a fallback run not on screen yet: each joins when it starts.
  let waitingTurn = new Set<string>();

  const set = (change: Partial<TranslateSessionState>) => {
    state = { ...state, ...change };
    for (const listener of [...listeners]) listener();
  };

  const endSilent = (correlationId: string) => {
    if (state.running !== correlationId) return;
    // The run is let go first: what its cancellation sends is not shown.
    state = { ...state, running: null };
    deps.cancel(correlationId);
    const views = Object.fromEntries(
      Object.entries(state.views).map(([id, view]) => [
        id,
        view.status === "loading" ? { ...view, status: "error" as const, failure: silentServiceFailure } : view,
      ]),
    );
    set({ views, running: null });
  };

  const stopSilence = () => {
    silence?.stop();
    silence = undefined;
  };

  // Fired early, the timer waits out what is left of the bound since the last event.
  const armSilence = (watched: NonNullable<typeof silence>, ms: number) => {
    watched.stop = deps.schedule(() => {
      if (silence !== watched) return;
      const quietMs = deps.now() - watched.lastEventAt;
      if (quietMs < serviceSilenceLimitMs) return armSilence(watched, serviceSilenceLimitMs - quietMs);
      silence = undefined;
      endSilent(watched.correlationId);
    }, ms);
  };

  // The bound restarts with every event of the run and stops when nothing
  // loads. An event only notes its time: clearing and setting a timer for
  // each cost the press and every event of the run a little.
  const watchSilence = () => {
    const correlationId = state.running;
    if (!correlationId || !isBusy(state)) return stopSilence();
    if (silence?.correlationId === correlationId) {
      silence.lastEventAt = deps.now();
      return;
    }
    stopSilence();
    const watched = { correlationId, lastEventAt: deps.now(), stop: () => {} };
    silence = watched;
    armSilence(watched, serviceSilenceLimitMs);
  };

  const attachStream = () => {
    if (streamAttached) return;
    streamAttached = true;
    deps.onStream((event) => {
      if (!state.running || event.payload.correlationId !== state.running) return;
      if (event.name === "translate:done") endedRun = state.running;
      const views = applyStreamEvent(state.views, event);
      const joined = [...waitingTurn].filter((id) => id in views && !(id in state.views));
      for (const id of joined) waitingTurn.delete(id);
      // An event that changes nothing shown (a source's first "loading") renders nothing.
      if (joined.length > 0) set({ views, order: [...state.order, ...joined] });
      else if (views !== state.views) set({ views });
      watchSilence();
    });
  };

  // `press` is what the press itself changes: shown with the run's start in one change.
  const run = (
    refKeys: string[],
    forceRefresh: boolean,
    defaultSet?: DefaultSetRun,
    press: Partial<TranslateSessionState> = {},
  ) => {
    attachStream();
    const correlationId = deps.newId();
    const shown = defaultSet?.oneAfterAnother ? refKeys.slice(0, 1) : refKeys;
    const views = press.views ?? state.views;
    set({ ...press, running: correlationId, views: { ...views, ...startViews(shown) } });
    watchSilence();
    void deps
      .translate({
        correlationId,
        text: state.text,
        sourceLang: state.source === "auto" ? null : state.source,
        targetLang: state.target,
        capabilityInstanceRefKeys: refKeys,
        forceRefresh,
        ...(defaultSet ? { defaultRouting: true } : {}),
      })
      .catch((error: unknown) => {
        if (state.running !== correlationId) return;
        const views = { ...state.views };
        for (const id of shown)
          views[id] = {
            blocks: [],
            status: "error",
            failure: runFailureOf(error, deps.developerMode?.() === true),
          };
        set({ views, running: null });
        watchSilence();
      });
  };

  // Lets the run go before cancelling it, so that the events its
  // cancellation sends (a last "done") do not change what is shown.
  const stopRunning = () => {
    const running = state.running;
    state = { ...state, running: null };
    stopSilence();
    if (running && running !== endedRun) deps.cancel(running);
  };

  const start = (refKeys: string[], defaultSet?: DefaultSetRun) => {
    stopRunning();
    if (refKeys.length === 0) {
      waitingTurn = new Set();
      set({ running: null, order: [], views: {}, configureFirst: true });
      return;
    }
    const shown = defaultSet?.oneAfterAnother ? refKeys.slice(0, 1) : refKeys;
    waitingTurn = new Set(refKeys.slice(shown.length));
    run(refKeys, false, defaultSet, { configureFirst: false, order: shown, views: startViews(shown) });
  };

  return {
    get: () => state,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    edit: (change) => set(change),
    translate: (services) => start([...services]),
    translateWithDefaultSet: (defaultSet) => start([...defaultSet.refKeys], defaultSet),
    retry: (refKey) => run([refKey], true),
    cancel: () => {
      if (!state.running) return;
      stopRunning();
      set({ running: null, views: cancelViews(state.views) });
    },
  };
}
