// A window that shows translations but does not run them (the translation
// panel, the capsule) asks the main window to run one and folds the stream
// notices the main window sends back into what it shows.
import { create } from "zustand";
import type { CommandBus } from "../core/bus/commandBus";
import { shownFailureOf, type ShownFailure } from "../core/failureKinds";
import { streamEventNames, type StreamEvent } from "../translation/run/resultStream";
import {
  applyStreamEvent,
  cancelViews,
  startViews,
  type TranslationView,
  type TranslationViews,
} from "../translation/run/streamViews";
import type { SourceState } from "../translation/types";

export interface LiveRun {
  correlationId: string | null;
  text: string;
  sourceLang: string | null;
  targetLang: string;
  order: string[];
  names: Record<string, string>;
  views: TranslationViews;
  running: boolean;
  // Why the run could not start or go on, by kind; a service's own failure is in its view.
  failure: ShownFailure | null;
  // The text was already in the asked language: the run translates into this one instead.
  smartSwitchTarget?: string;
}

const idle: LiveRun = {
  correlationId: null,
  text: "",
  sourceLang: null,
  targetLang: "",
  order: [],
  names: {},
  views: {},
  running: false,
  failure: null,
  smartSwitchTarget: undefined,
};

export const useLiveTranslation = create<LiveRun>()(() => ({ ...idle }));

function namesOf(sourceMeta: unknown): Record<string, string> {
  if (typeof sourceMeta !== "object" || sourceMeta === null) return {};
  const out: Record<string, string> = {};
  for (const [id, meta] of Object.entries(sourceMeta as Record<string, unknown>)) {
    const name = (meta as { name?: unknown } | null)?.name;
    if (typeof name === "string") out[id] = name;
  }
  return out;
}

// One stream event of the main window; events of any other run are ignored.
export function applyLiveEvent(event: StreamEvent): void {
  const state = useLiveTranslation.getState();
  if (event.payload.correlationId !== state.correlationId || state.correlationId === null) return;
  if (event.name === "translate:init") {
    const order = Array.isArray(event.payload.sourceIds) ? (event.payload.sourceIds as string[]) : [];
    useLiveTranslation.setState({
      order,
      names: namesOf(event.payload.sourceMeta),
      views: { ...startViews(order), ...state.views },
    });
    return;
  }
  if (event.name === "translate:meta") {
    const target = event.payload.smartSwitchTarget;
    if (typeof target === "string" && target !== "")
      useLiveTranslation.setState({ smartSwitchTarget: target, targetLang: target });
    return;
  }
  const views = applyStreamEvent(state.views, event);
  const order = joinedOrder(state.order, views);
  useLiveTranslation.setState(event.name === "translate:done" ? { views, order, running: false } : { views, order });
}

// A service of a run that takes turns joins the list when its turn comes.
function joinedOrder(order: string[], views: TranslationViews): string[] {
  const joined = Object.keys(views).filter((id) => !order.includes(id));
  return joined.length > 0 ? [...order, ...joined] : order;
}

// The answer holds every source's end state; it wins over a notice still on its way.
export function settledViews(views: TranslationViews, sources: Record<string, SourceState>): TranslationViews {
  const next: Record<string, TranslationView> = { ...views };
  for (const [id, source] of Object.entries(sources)) {
    const failure = source.failure ?? null;
    const status: TranslationView["status"] =
      source.status === "error" || (failure && source.status !== "partial")
        ? "error"
        : source.status === "partial"
          ? "incomplete"
          : source.status === "loading"
            ? "cancelled"
            : "done";
    next[id] = {
      ...next[id],
      blocks: source.results.length > 0 ? [...source.results] : (next[id]?.blocks ?? []),
      failure,
      status,
      fromHistory: source.fromHistory === true || next[id]?.fromHistory === true,
    };
  }
  return next;
}

const attached = new WeakSet<CommandBus>();

// Once per bus: the window hears the streams of the runs it asks for.
export function attachLiveTranslation(bus: CommandBus): CommandBus {
  if (!attached.has(bus)) {
    attached.add(bus);
    listenForTranslationStream(bus);
  }
  return bus;
}

// Each event name is a notice from the main window.
export function listenForTranslationStream(bus: CommandBus): () => void {
  const stops = streamEventNames.map((name) =>
    bus.onBroadcast(name, ["main"], (args) =>
      applyLiveEvent({ name, payload: (args ?? {}) as Record<string, unknown>, targets: [bus.windowName] }),
    ),
  );
  return () => stops.forEach((stop) => stop());
}

export async function startLiveTranslation(
  bus: CommandBus,
  request: {
    text: string;
    sourceLang: string | null;
    targetLang: string;
    skipShowTranslationWindow?: boolean;
    // The windows that hear the run besides the caller.
    eventTargets?: readonly string[];
    // Fresh from the services, not from the history.
    forceRefresh?: boolean;
    // A dictionary lookup of these words (their text is the words joined).
    lookup?: { words: readonly string[]; context?: string };
    // How the window that shows the run shows it, read when the run starts.
    presentation?: () => Promise<Record<string, unknown>>;
  },
  newId: () => string = () => crypto.randomUUID(),
  // Told the run's id once it is asked for, and its end.
  onRun?: { started?(correlationId: string): void; ended?(outcome: "completed" | "cancelled" | "failed"): void },
): Promise<void> {
  // Only a run still going is cancelled: the engine has nothing to stop for
  // an ended one, and would answer with a stray done notice the next run waits behind.
  const { correlationId: previous, running: previousRunning } = useLiveTranslation.getState();
  const correlationId = newId();
  useLiveTranslation.setState({
    ...idle,
    correlationId,
    text: request.text,
    sourceLang: request.sourceLang,
    targetLang: request.targetLang,
    running: true,
  });
  if (previous && previousRunning)
    void bus.execute("translate.execution.cancel", { correlationId: previous }).catch(() => undefined);
  onRun?.started?.(correlationId);
  const { lookup, presentation, ...asked } = request;
  try {
    const translation = presentation ? { ...asked, ...(await presentation()) } : asked;
    if (useLiveTranslation.getState().correlationId !== correlationId) return;
    const answer = await bus.execute<{ kind: string; sources?: Record<string, SourceState> }>(
      lookup ? "translate.engine.lookupWords" : "translate.execution.start",
      lookup
        ? {
            words: lookup.words,
            ...(lookup.context ? { context: lookup.context } : {}),
            sourceLang: request.sourceLang,
            targetLang: request.targetLang,
            correlationId,
            ...(request.eventTargets ? { eventTargets: request.eventTargets } : {}),
          }
        : { ...translation, correlationId },
    );
    onRun?.ended?.(answer.kind === "cancelled" ? "cancelled" : "completed");
    if (useLiveTranslation.getState().correlationId !== correlationId) return;
    const { views: shown, order } = useLiveTranslation.getState();
    const views = answer.kind === "cancelled" ? cancelViews(shown) : settledViews(shown, answer.sources ?? {});
    useLiveTranslation.setState({ running: false, views, order: joinedOrder(order, views) });
  } catch (error) {
    onRun?.ended?.("failed");
    if (useLiveTranslation.getState().correlationId !== correlationId) return;
    useLiveTranslation.setState({
      running: false,
      failure: shownFailureOf(error),
      views: cancelViews(useLiveTranslation.getState().views),
    });
  }
}

export async function cancelLiveTranslation(bus: CommandBus): Promise<void> {
  const { correlationId } = useLiveTranslation.getState();
  if (!correlationId) return;
  useLiveTranslation.setState({ running: false, views: cancelViews(useLiveTranslation.getState().views) });
  await bus.execute("translate.execution.cancel", { correlationId });
}

// One source of the shown run again, fresh from its service.
export async function retryLiveSource(bus: CommandBus, sourceId: string): Promise<void> {
  const { correlationId, text, sourceLang, targetLang, running } = useLiveTranslation.getState();
  if (!correlationId || running) return;
  useLiveTranslation.setState({
    failure: null,
    views: { ...useLiveTranslation.getState().views, [sourceId]: { blocks: [], failure: null, status: "loading" } },
  });
  try {
    const answer = await bus.execute<{ kind: string; sourceId?: string; source?: SourceState }>(
      "translate.execution.startProviderRef",
      { text, sourceLang, targetLang, providerRef: sourceId, correlationId, forceRefresh: true },
    );
    if (useLiveTranslation.getState().correlationId !== correlationId) return;
    const views = useLiveTranslation.getState().views;
    if (answer.kind === "completed" && answer.source)
      useLiveTranslation.setState({ views: settledViews(views, { [sourceId]: answer.source }) });
    else useLiveTranslation.setState({ views: cancelViews(views) });
  } catch (error) {
    if (useLiveTranslation.getState().correlationId !== correlationId) return;
    useLiveTranslation.setState({
      failure: shownFailureOf(error),
      views: cancelViews(useLiveTranslation.getState().views),
    });
  }
}

// The window stops showing the run: it ends in the main window and the card empties.
export async function closeLivePresentation(bus: CommandBus): Promise<void> {
  const { correlationId } = useLiveTranslation.getState();
  if (!correlationId) return;
  useLiveTranslation.setState({ ...idle });
  await bus.execute("translate.execution.closePresentation", { correlationId });
}
