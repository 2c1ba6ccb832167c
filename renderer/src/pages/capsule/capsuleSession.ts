// The capsule window's side of a selection and of its other surfaces: it
// takes the native trigger, places the capsule next to the pointer and
// reveals it without the focus; it shows the mini translation panel, toasts
// and tooltips in the same window. Who owns the window is the registry's
// decision, every native call goes through the host's one queue, and every
// trigger ends exactly once.
import { create } from "zustand";
import { afterThisTask } from "../../core/afterThisTask";
import { emit, invoke, listen, type CommandKey } from "../../core/bridge";
import type { BusCommandDefinition } from "../../core/bus/commandBus";
import { commandBus, hasCommandBus } from "../../core/bus/windowBus";
import { log } from "../../core/log";
import { tokenArgument } from "../../shared/cursorLookupToken";
import { workflowItemPrefix } from "../../shared/capsuleWorkflows";
import { handOverToPanel } from "../../shared/panelHandOver";
import { userWorkflowPrefix } from "../../shared/userWorkflows";
import { runCapsuleWorkflow } from "./capsuleWorkflowRun";
import { defaultCapsuleSize, placeSurface, type Box, type SurfacePosition } from "./capsulePlacement";
import { panelOffsetBesideLine } from "./panelBesideLine";
import {
  createFeedbackBook,
  cursorLookupFeedbackShowCommand,
  feedbackLifetimeMs,
  readFeedback,
  type CursorLookupFeedback,
  type FeedbackBook,
} from "./cursorLookupFeedback";
import {
  createLightWindowHost,
  type Backdrop,
  type LightWindowHost,
  type RevealReady,
  type WindowLifecycle,
} from "./lightWindowHost";
import {
  createSurfaceRegistry,
  createTokenSource,
  type InputToken,
  type SurfaceHandoff,
  type SurfaceInstance,
  type SurfaceName,
  type SurfaceRegistry,
} from "./surfaceRegistry";
import {
  createTriggerSessions,
  notRevealed,
  terminalLogLevel,
  terminalLogEvent,
  terminalLogFields,
  type CapsuleOutcome,
  type CapsuleTerminal,
  type TriggerSession,
  type TriggerSessions,
} from "./triggerSessions";

export type { CapsuleOutcome, CapsuleTerminal } from "./triggerSessions";
export type { WindowLifecycle } from "./lightWindowHost";

export interface CapsuleTrigger {
  readonly diagnosticId: string;
  readonly text: string;
  readonly trigger: string;
  readonly cursor: { readonly x: number; readonly y: number };
  readonly monitor: Box;
  readonly dpiScale: number;
  readonly sourceProcess: string;
  readonly fromLightWindow: boolean;
  readonly mouseSeq: number | null;
  readonly inputSequence: number | null;
  // The checkpoint record the trigger carries (null on the explicit road),
  // and the window and process the selection is in.
  readonly selection: Record<string, unknown> | null;
  readonly sourceHwnd: number | null;
  readonly sourcePid: number | null;
  // The capsule's action asked the selection pipeline and got no text, and
  // the reason the capture gave (empty when it gave none).
  readonly unread?: boolean;
  readonly unreadReason?: string;
}

// A trigger without text can still be translated when it names where the
// selection is: the action then asks the pipeline to read it.
export const canReadSelection = (trigger: CapsuleTrigger): boolean =>
  trigger.text !== "" ||
  (!trigger.unread && (trigger.sourceHwnd !== null || record(trigger.selection?.target).hwnd != null));

// A triple click's third press comes when the capsule of its double click may
// already show: the very next press of that click sequence holds the
// selection the person made, so its trigger takes the capsule over.
export const continuesShownClicks = (trigger: CapsuleTrigger, shown: CapsuleTrigger | null): boolean =>
  shown !== null &&
  trigger.trigger === "triple-click" &&
  shown.trigger === "double-click" &&
  trigger.mouseSeq !== null &&
  shown.mouseSeq !== null &&
  trigger.mouseSeq === shown.mouseSeq + 1;

// A capsule that shows no text of its own acts on the selection read when its
// action runs: a newer selection's trigger takes it over, or the action would
// read with the evidence of a selection that is gone (and be refused). The
// delayed dismiss of the new gesture's press is cancelled by its trigger, so
// the trigger finds that capsule still shown.
export const yieldsToNewerSelection = (shown: CapsuleTrigger | null): boolean => shown !== null && shown.text === "";

export type ToastTone = "done" | "failed";

export interface MiniRequest {
  readonly key: string;
  readonly text: string;
  readonly targetLang?: string;
}

// What the capsule's bar offers; its buttons invoke them by name.
export const capsuleItems = ["translate", "close"] as const;
export type CapsuleItem = (typeof capsuleItems)[number];
export const unknownCapsuleItemText = (item: string) =>
  `the capsule has no item "${item}"; it has ${capsuleItems.map((known) => `"${known}"`).join(", ")} and "${workflowItemPrefix}" with a workflow's id`;
export const capsuleNotShownText = (item: string) => `the capsule is not shown, so "${item}" cannot run`;
export const staleCapsuleText = (diagnosticId: string) =>
  `the capsule no longer shows the selection of trigger ${diagnosticId}`;
export const staleMiniText = (sessionId: string) => `the mini panel no longer shows session ${sessionId}`;

export interface CapsuleBootstrapFailure {
  readonly diagnosticId: string;
  readonly cause: string;
}

interface CapsuleState {
  // The surface the page draws, null while nothing owns the window.
  surface: SurfaceName | null;
  trigger: CapsuleTrigger | null;
  showKey: number;
  visible: boolean;
  backdrop: Backdrop;
  mini: MiniRequest | null;
  // "failed" for a notice of something that did not happen.
  toast: { key: string; message: string; tone: ToastTone } | null;
  // A cursor lookup's notice, drawn on the toast surface.
  lookupFeedback: CursorLookupFeedback | null;
  tooltip: { key: string; text: string } | null;
  bootstrapFailure: CapsuleBootstrapFailure | null;
}

const initialState: CapsuleState = {
  surface: null,
  trigger: null,
  showKey: 0,
  visible: false,
  backdrop: "acrylic",
  mini: null,
  toast: null,
  lookupFeedback: null,
  tooltip: null,
  bootstrapFailure: null,
};

export const useCapsule = create<CapsuleState>()(() => ({ ...initialState }));

const num = (value: unknown, fallback = 0) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);
const str = (value: unknown) => (typeof value === "string" ? value : "");
const record = (value: unknown) =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
// Read anew after an await: another step may have ended the session.
const isEnded = (session: TriggerSession) => session.phase === "terminal";
const positiveInteger = (value: unknown): number | null =>
  Number.isSafeInteger(value) && (value as number) > 0 ? (value as number) : null;

// The native payload (snake_case keys); the selection record carries the text
// on the selection road, the payload's own text on the explicit one.
export function readCapsuleTrigger(payload: unknown): CapsuleTrigger | undefined {
  const value = record(payload);
  const diagnosticId = str(value.diagnostic_id);
  if (!diagnosticId) return undefined;
  const selection = record(value.selection);
  const cursor = record(value.cursor);
  const monitor = record(value.monitor);
  const dpiScale = num(value.dpi_scale, 1) > 0 ? num(value.dpi_scale, 1) : 1;
  return {
    diagnosticId,
    text: str(selection.text) || str(value.text),
    trigger: str(value.trigger),
    cursor: { x: num(cursor.x), y: num(cursor.y) },
    monitor: { x: num(monitor.x), y: num(monitor.y), width: num(monitor.width), height: num(monitor.height) },
    dpiScale,
    sourceProcess: str(value.source_process),
    fromLightWindow: value.source_is_light_window === true,
    mouseSeq: positiveInteger(value.mouse_seq),
    inputSequence: positiveInteger(value.input_sequence),
    selection:
      typeof value.selection === "object" && value.selection !== null
        ? (value.selection as Record<string, unknown>)
        : null,
    sourceHwnd: positiveInteger(value.source_hwnd),
    sourcePid: positiveInteger(value.source_pid),
  };
}

// The capsule action's request of the selection pipeline for a trigger that
// carried no text: the evidence it saw, and where the selection is.
export function capsuleActionRequest(trigger: CapsuleTrigger, now: number): Record<string, unknown> {
  const selection = trigger.selection ?? {};
  const target =
    selection.target ??
    (trigger.sourceHwnd !== null || trigger.sourcePid !== null
      ? {
          hwnd: trigger.sourceHwnd,
          pid: trigger.sourcePid,
          process: trigger.sourceProcess || null,
          cursor: trigger.cursor,
        }
      : null);
  return {
    diagnosticId: trigger.diagnosticId,
    useCase: "capsule-action",
    evidenceRef: selection.evidenceRef ?? null,
    trigger: trigger.trigger || null,
    target,
    cursor: trigger.cursor,
    requestedAt: now,
  };
}

// A surface's frame in logical desktop pixels, from a physical cursor and monitor.
export function surfaceFrame(
  at: { cursor: { x: number; y: number }; monitor: Box; dpiScale: number },
  size: { width: number; height: number },
  position: SurfacePosition = "below",
): Box {
  const s = at.dpiScale > 0 ? at.dpiScale : 1;
  const bounds = {
    x: at.monitor.x / s,
    y: at.monitor.y / s,
    width: at.monitor.width / s,
    height: at.monitor.height / s,
  };
  const width = Math.ceil(size.width);
  const height = Math.ceil(size.height);
  const placed = placeSurface({ x: at.cursor.x / s, y: at.cursor.y / s }, { width, height }, bounds, position);
  return { x: Math.round(placed.x), y: Math.round(placed.y), width, height };
}

export const capsuleFrame = (trigger: CapsuleTrigger, size: { width: number; height: number }): Box =>
  surfaceFrame(trigger, size);

export const capsuleProcessedEvent = "capsule-trigger:processed";

// What a surface looks like now, measured from the page; absent before it is drawn.
export type Measure = () => { width: number; height: number } | undefined;

export interface CapsuleControllerDeps {
  invoke<T = unknown>(key: CommandKey, args: Record<string, unknown>): Promise<T>;
  emit(event: string, payload: unknown): Promise<void>;
  nextFrame(): Promise<void>;
  // The panel takes the text over; the takeover names the trigger it ends.
  // With `opened`, it takes it only once that says its window opened.
  handToPanel(
    fragment: { id: string; text: string },
    takeover?: { diagnosticId: string; inputSequence: number | null },
    opened?: Promise<boolean>,
  ): Promise<unknown>;
  startMiniTranslation(text: string, targetLang: string): void;
  // One of the person's workflows on the capsule's text; the notice goes through `notify`.
  runWorkflow?(
    workflowId: string,
    text: string,
    notify: (message: string, tone: ToastTone) => Promise<unknown>,
  ): Promise<void>;
  delay?(ms: number): Promise<"timeout">;
  toastMs?: number;
}

export const toastDurationMs = 2600;
type MachineState = "idle" | Exclude<SurfaceName, "tooltip">;

export function createCapsuleController(deps: CapsuleControllerDeps) {
  const registry: SurfaceRegistry = createSurfaceRegistry();
  const tokens = createTokenSource();
  const host: LightWindowHost = createLightWindowHost({
    invoke: deps.invoke,
    registry,
    setBackdrop: (backdrop) => useCapsule.setState({ backdrop }),
    degraded: (event, fields, error) =>
      error === undefined ? log.degraded(event, fields) : log.degraded(event, fields, error),
    step: (event, fields) => log.step(event, fields),
    ...(deps.delay ? { delay: deps.delay } : {}),
  });
  const measures = new Map<SurfaceName, Measure>();
  let takeoverSequence = 0;
  let machine: MachineState = "idle";
  // Where the mini panel and the toast go: the last trigger's or the mini's cursor.
  let lastPlacement: { cursor: { x: number; y: number }; monitor: Box; dpiScale: number } | null = null;
  const shownFrames = new Map<number, Box>();

  const report = (terminal: CapsuleTerminal, extra: Record<string, string | number> = {}) => {
    const fields = terminalLogFields(terminal, extra);
    const level = terminalLogLevel(terminal.outcome);
    if (level === "terminal-failure") log.terminalFailure(terminalLogEvent, fields);
    else if (level === "expected-skip") log.expectedSkip(terminalLogEvent, fields);
    else log.terminalResult(terminalLogEvent, fields);
    void deps
      .emit(capsuleProcessedEvent, terminal)
      .catch((error: unknown) =>
        log.degraded(
          `${terminalLogEvent} ${capsuleProcessedEvent} not sent`,
          { diagnosticId: terminal.diagnosticId },
          error,
        ),
      );
  };
  const sessions: TriggerSessions = createTriggerSessions((terminal) => report(terminal));

  // The machine treats a tooltip as idle: a move to idle only from a
  // non-idle state, to a toast only from idle, otherwise to a new state.
  const canMove = (to: MachineState) =>
    to === "idle" ? machine !== "idle" : to === "toast" ? machine === "idle" : machine !== to;

  const measured = (surface: SurfaceName, fallback: { width: number; height: number }) =>
    measures.get(surface)?.() ?? fallback;

  const onHidden = (surface: SurfaceName | null) => {
    machine = "idle";
    const notice = useCapsule.getState().lookupFeedback;
    if (notice && (surface === "toast" || surface === null)) feedback.closed(notice);
    if (surface === "capsule" || surface === null) sessions.hidden();
    const still = registry.state.exclusive;
    if (!still) useCapsule.setState({ visible: false, surface: null });
  };

  const closeSurface = async (surface: SurfaceName, reason: string, instanceSeq?: number) => {
    const owner = registry.state.exclusive;
    if (
      surface === "capsule" &&
      owner?.surface === "capsule" &&
      (instanceSeq === undefined || instanceSeq === owner.instanceSeq)
    )
      sessions.hidden();
    const result = await host.close({ surface, reason, ...(instanceSeq !== undefined ? { instanceSeq } : {}) });
    if (result.status === "closed") onHidden(surface);
    return result;
  };

  // The capsule could not be shown: the main window is opened instead, one
  // settlement per session, one fallback at a time.
  const fallbacks = new Map<number, Promise<void>>();
  let fallbackChain: Promise<unknown> = Promise.resolve();
  const fallBackToMain = (
    session: TriggerSession,
    reason: string,
    extra: Record<string, string | number> = {},
  ): Promise<void> => {
    const running = fallbacks.get(session.generation);
    if (running) return running;
    const settlement = fallbackChain.then(async () => {
      let shown = false;
      try {
        const answer = record(await deps.invoke<unknown>("showMainWindow", { intent: "in_app_action" }));
        shown = answer.intent === "show";
      } catch (error) {
        log.degraded("[capsule] main-window fallback failed", { diagnosticId: session.diagnosticId }, error);
      }
      if (session.phase === "preparing") {
        session.phase = "terminal";
        const terminal: CapsuleTerminal = {
          diagnosticId: session.diagnosticId,
          outcome: "failed",
          stage: "main-fallback",
          presentation: shown ? "main" : "none",
          revealed: shown,
          reason,
        };
        session.terminal = terminal;
        report(terminal, extra);
      }
      await closeSurface("capsule", reason);
    });
    fallbackChain = settlement.catch(() => undefined);
    fallbacks.set(session.generation, settlement);
    return settlement;
  };

  const tokenOf = (trigger: CapsuleTrigger): InputToken => {
    if (trigger.mouseSeq !== null) return tokens.pointer(trigger.mouseSeq);
    return tokens.next(/key|shortcut|hotkey/i.test(trigger.trigger) ? "keyboard" : "programmatic");
  };

  const skip = (trigger: CapsuleTrigger, reason: string): CapsuleOutcome => {
    report(notRevealed(trigger.diagnosticId, "skipped", "renderer-routing", reason));
    return "skipped";
  };

  // Reveals an acquired surface at its frame; a lifecycle that moved on
  // under it is read once more before the reveal counts as refused.
  const reveal = async (
    instance: SurfaceInstance,
    frame: Box,
    requiresKeyboardFocus = false,
    ready?: RevealReady,
  ): Promise<WindowLifecycle | undefined> => {
    for (let attempt = 0; attempt < 2; attempt += 1) {
      const lifecycle = await host.revealAt(instance, frame, {
        expected: "current",
        ...(attempt === 0 && ready ? { ready } : {}),
        revealIntent: "passive_selection",
        requiresKeyboardFocus,
      });
      if (lifecycle) {
        shownFrames.set(instance.instanceSeq, frame);
        return lifecycle;
      }
      if (!host.owns(instance)) return undefined;
    }
    return undefined;
  };

  const handleTrigger = async (payload: unknown): Promise<CapsuleOutcome | undefined> => {
    const trigger = readCapsuleTrigger(payload);
    if (!trigger) return undefined;
    // A trigger delivered twice is the same session; it has its end already or will.
    if (sessions.current?.diagnosticId === trigger.diagnosticId) return undefined;
    if (trigger.inputSequence !== null && trigger.inputSequence <= takeoverSequence) {
      log.expectedSkip("[capsule-bootstrap] dropped reason=superseded-by-translation-takeover", {
        diagnosticId: trigger.diagnosticId,
      });
      return skip(trigger, "superseded-by-translation-takeover");
    }
    if (trigger.fromLightWindow) return skip(trigger, "light-window-source");
    const shownTrigger = useCapsule.getState().trigger;
    if (
      !canMove("capsule") &&
      !(machine === "capsule" && (continuesShownClicks(trigger, shownTrigger) || yieldsToNewerSelection(shownTrigger)))
    )
      return skip(trigger, "machine-transition");

    const session = sessions.start(trigger.diagnosticId);
    let instance: SurfaceInstance;
    try {
      const previous = registry.state.exclusive;
      const acquired = registry.replaceSurface("capsule", tokenOf(trigger));
      if (acquired.status !== "acquired") throw new Error(`capsule not acquired: ${acquired.status}`);
      instance = acquired.instance;
      if (previous) host.carryLifecycle(previous, instance);
      useCapsule.setState((state) => ({ trigger, surface: "capsule", showKey: state.showKey + 1 }));
      lastPlacement = trigger;
    } catch (error) {
      sessions.end(session, notRevealed(trigger.diagnosticId, "failed", "renderer-commit", "show-failed"));
      log.degraded(
        "[capsule] trigger not committed",
        { diagnosticId: trigger.diagnosticId, errorKind: error instanceof Error ? "error-object" : "non-error-throw" },
        error,
      );
      return "failed";
    }
    const failure = useCapsule.getState().bootstrapFailure;
    // Its visual state and lifecycle go to native while the page draws the capsule.
    const ready = host.readyReveal(instance);
    await deps.nextFrame();
    if (isEnded(session)) return session.terminal!.outcome;
    if (!host.owns(instance)) {
      sessions.end(session, notRevealed(trigger.diagnosticId, "superseded", "renderer-routing", "surface-replaced"));
      return "superseded";
    }
    const size = measures.get("capsule")?.();
    if (failure && !size) {
      await fallBackToMain(session, "bootstrap-geometry-unavailable");
      return "failed";
    }
    sessions.reportContent(session.diagnosticId, session.generation, failure ? "failed" : "ready");
    let lifecycle: WindowLifecycle | undefined;
    try {
      lifecycle = await reveal(instance, capsuleFrame(trigger, size ?? defaultCapsuleSize), false, ready);
    } catch (error) {
      log.degraded("[light-window-host] capsule reveal failed", error);
      if (session.phase === "preparing")
        await fallBackToMain(session, failure ? "bootstrap-reveal-failed" : "native-reveal-failed");
      return "failed";
    }
    if (!lifecycle) {
      if (isEnded(session)) return session.terminal!.outcome;
      if (host.owns(instance)) {
        await fallBackToMain(session, failure ? "bootstrap-reveal-failed" : "native-reveal-refused");
        return "failed";
      }
      sessions.end(session, notRevealed(trigger.diagnosticId, "superseded", "renderer-routing", "surface-replaced"));
      return "superseded";
    }
    machine = "capsule";
    useCapsule.setState({ visible: true });
    if (failure) {
      session.revealAcknowledged = true;
      session.phase = "terminal";
      const terminal: CapsuleTerminal = {
        diagnosticId: session.diagnosticId,
        outcome: "failed",
        stage: "content",
        presentation: "capsule",
        revealed: true,
        reason: "critical-storage-unavailable",
      };
      session.terminal = terminal;
      report(terminal, { causeDiagnosticId: failure.diagnosticId });
      return "failed";
    }
    sessions.acknowledgeReveal(session);
    return session.terminal?.outcome ?? "shown";
  };

  // Opens one of the other surfaces next to a cursor and shows it without the focus.
  const presentSurface = async (
    surface: "mini" | "toast" | "tooltip",
    token: InputToken,
    placement: { cursor: { x: number; y: number }; monitor: Box; dpiScale: number },
    position: SurfacePosition,
    state: Partial<CapsuleState>,
    handoff?: SurfaceHandoff,
  ) => {
    const previous = registry.state.exclusive;
    const acquired = registry.replaceSurface(surface, token, handoff);
    if (acquired.status === "suppressed")
      return { status: "suppressed" as const, blockingSurface: acquired.blockingSurface };
    if (acquired.status === "retained") {
      useCapsule.setState(state);
      return { status: "retained" as const, instance: acquired.instance };
    }
    const instance = acquired.instance;
    if (previous) {
      host.carryLifecycle(previous, instance);
      if (previous.surface === "capsule" && sessions.current?.phase === "preparing")
        sessions.end(
          sessions.current,
          notRevealed(sessions.current.diagnosticId, "superseded", "renderer-routing", "surface-replaced"),
        );
    }
    useCapsule.setState({ ...state, surface });
    await deps.nextFrame();
    if (!host.owns(instance)) return { status: "replaced" as const };
    const frame = surfaceFrame(placement, measured(surface, defaultCapsuleSize), position);
    const lifecycle = await reveal(instance, frame);
    if (!lifecycle) return { status: "replaced" as const };
    if (surface !== "tooltip") machine = surface;
    useCapsule.setState({ visible: true });
    return { status: "shown" as const, instance };
  };

  // The tray icon's menu: it takes the window from whatever showed there,
  // goes where the tray placed it and takes the keyboard, all through the
  // host; a surface that took the window meanwhile wins.
  const presentTrayPopup = async (
    at: { x: number; y: number },
    size: { width: number; height: number },
  ): Promise<{ status: "shown"; instance: SurfaceInstance } | { status: "replaced" }> => {
    const previous = registry.state.exclusive;
    const acquired = registry.replaceSurface("tray-popup", tokens.next("programmatic"));
    if (acquired.status !== "acquired") throw new Error(`tray menu not acquired: ${acquired.status}`);
    const instance = acquired.instance;
    if (previous) {
      host.carryLifecycle(previous, instance);
      if (previous.surface === "capsule" && sessions.current?.phase === "preparing")
        sessions.end(
          sessions.current,
          notRevealed(sessions.current.diagnosticId, "superseded", "renderer-routing", "surface-replaced"),
        );
    }
    useCapsule.setState({ surface: "tray-popup", mini: null, toast: null, lookupFeedback: null, tooltip: null });
    await deps.nextFrame();
    if (!host.owns(instance)) return { status: "replaced" };
    const frame = {
      x: Math.round(at.x),
      y: Math.round(at.y),
      width: Math.ceil(size.width),
      height: Math.ceil(size.height),
    };
    const lifecycle = await host.revealAt(instance, frame, {
      expected: "current",
      revealIntent: "status_item",
      requiresKeyboardFocus: true,
    });
    if (!lifecycle) {
      if (!host.owns(instance)) return { status: "replaced" };
      throw new Error("the tray menu's reveal was refused");
    }
    shownFrames.set(instance.instanceSeq, frame);
    machine = "tray-popup";
    useCapsule.setState({ visible: true });
    if (await host.activate(instance)) return { status: "shown", instance };
    if (!host.owns(instance)) return { status: "replaced" };
    throw new Error("the tray menu could not take the keyboard");
  };

  const placementAt = async (cursor: { x: number; y: number }) => {
    try {
      const info = record(
        await deps.invoke<unknown>("getCursorInfoForPoint", { x: Math.round(cursor.x), y: Math.round(cursor.y) }),
      );
      return {
        cursor,
        monitor: {
          x: num(info.monitor_x),
          y: num(info.monitor_y),
          width: num(info.monitor_width, 1280),
          height: num(info.monitor_height, 800),
        },
        dpiScale: num(info.dpi_scale, 1) || 1,
      };
    } catch (error) {
      log.degraded("[capsule] cursor monitor unavailable; the last placement is used", error);
      return lastPlacement
        ? { ...lastPlacement, cursor }
        : { cursor, monitor: { x: 0, y: 0, width: window.screen.width, height: window.screen.height }, dpiScale: 1 };
    }
  };

  let miniKeys = 0;
  // The main window asks again when an answer is late; the interaction asked
  // again is the one already shown or being shown: one mini panel, one run.
  let lastMini: { interactionId: string; answer: Promise<"presented" | "suppressed" | "replaced"> } | null = null;
  const presentMini = (args: unknown): Promise<"presented" | "suppressed" | "replaced"> => {
    const interactionId = str(record(args).interactionId);
    if (interactionId !== "" && lastMini?.interactionId === interactionId) return lastMini.answer;
    const answer = presentMiniOnce(args);
    if (interactionId !== "") lastMini = { interactionId, answer };
    return answer;
  };
  const presentMiniOnce = async (args: unknown): Promise<"presented" | "suppressed" | "replaced"> => {
    const request = record(args);
    const text = str(request.text).trim();
    if (text === "") throw new Error("the mini panel needs text");
    const cursor = record(request.cursorPosition);
    const placement = await placementAt({ x: num(cursor.x), y: num(cursor.y) });
    lastPlacement = placement;
    miniKeys += 1;
    const mini = {
      key: `${str(request.interactionId) || "mini"}-${miniKeys}`,
      text,
      targetLang: str(request.targetLang) || "en",
    };
    const shown = await presentSurface("mini", tokens.next("programmatic"), placement, "below", {
      mini,
      tooltip: null,
      toast: null,
      lookupFeedback: null,
    });
    if (shown.status === "suppressed") return "suppressed";
    if (shown.status !== "shown" && shown.status !== "retained") return "replaced";
    deps.startMiniTranslation(text, str(request.targetLang) || "en");
    return "presented";
  };

  // The mini panel's content grew or shrank: the window follows, placed anew.
  const resizeSurface = (surface: SurfaceName) => {
    const owner = registry.state.exclusive;
    if (!owner || owner.surface !== surface || !lastPlacement) return Promise.resolve(false);
    // A passing toast keeps to the bottom of the work area; a cursor lookup's
    // notice, shown in the toast surface too, stays by the pointer.
    const passingToast = surface === "toast" && useCapsule.getState().lookupFeedback === null;
    const frame = surfaceFrame(
      lastPlacement,
      measured(surface, defaultCapsuleSize),
      passingToast ? "fixed-bottom" : "below",
    );
    const shown = shownFrames.get(owner.instanceSeq);
    if (
      shown &&
      shown.x === frame.x &&
      shown.y === frame.y &&
      shown.width === frame.width &&
      shown.height === frame.height
    )
      return Promise.resolve(true);
    shownFrames.set(owner.instanceSeq, frame);
    return host
      .setGeometry(owner, frame)
      .catch((error: unknown) => (log.degraded("[light-window-host] geometry failed", { surface }, error), false));
  };

  let toastKeys = 0;
  const showToast = async (message: string, handoff?: SurfaceHandoff, tone: ToastTone = "done") => {
    toastKeys += 1;
    const key = `toast-${toastKeys}`;
    const placement = lastPlacement ?? (await placementAt({ x: 0, y: 0 }));
    const token =
      (handoff && transactionTokens.get(handoff.transactionId)) || tokens.next("programmatic", handoff?.transactionId);
    const shown = await presentSurface(
      "toast",
      token,
      placement,
      "fixed-bottom",
      { toast: { key, message, tone }, lookupFeedback: null, mini: null, tooltip: null },
      handoff,
    );
    if (shown.status === "shown" || shown.status === "retained") {
      const instanceSeq = shown.instance.instanceSeq;
      void (deps.delay ?? ((ms: number) => new Promise<"timeout">((done) => setTimeout(() => done("timeout"), ms))))(
        deps.toastMs ?? toastDurationMs,
      ).then(() => {
        if (registry.state.exclusive?.instanceSeq === instanceSeq)
          void closeSurface("toast", "toast-expired", instanceSeq);
      });
    }
    return shown.status;
  };

  // A cursor lookup's notice beside the pointer, while its token is the newest;
  // it goes when its time runs out or the lookup that owns it says so.
  const feedback: FeedbackBook = createFeedbackBook();
  let feedbackInstance: number | null = null;
  const closeFeedback = () => {
    const instanceSeq = feedbackInstance;
    feedbackInstance = null;
    if (instanceSeq !== null && registry.state.exclusive?.instanceSeq === instanceSeq)
      void closeSurface("toast", "cursor-lookup-feedback-ended", instanceSeq);
  };
  const showLookupFeedback = async (args: unknown) => {
    const notice = readFeedback(args, cursorLookupFeedbackShowCommand);
    if (feedback.show(notice) === "stale") return { status: "stale" as const };
    const placement = notice.at ? await placementAt(notice.at) : (lastPlacement ?? (await placementAt({ x: 0, y: 0 })));
    if (feedback.shown !== notice) return { status: "stale" as const };
    // Its size, drawn a moment later, is placed from the same point.
    lastPlacement = placement;
    const shown = await presentSurface("toast", tokens.next("programmatic"), placement, "below", {
      lookupFeedback: notice,
      toast: null,
      mini: null,
      tooltip: null,
    });
    if (shown.status !== "shown" && shown.status !== "retained") {
      feedback.closed(notice);
      return { status: shown.status };
    }
    const instanceSeq = shown.instance.instanceSeq;
    feedbackInstance = instanceSeq;
    void (deps.delay ?? ((ms: number) => new Promise<"timeout">((done) => setTimeout(() => done("timeout"), ms))))(
      feedbackLifetimeMs[notice.kind],
    ).then(() => {
      if (feedback.shown !== notice) return;
      feedback.closed(notice);
      if (feedbackInstance === instanceSeq) closeFeedback();
    });
    return { status: "shown" as const };
  };
  const putFeedbackAway = (removed: boolean) => {
    if (removed) closeFeedback();
    return removed;
  };
  const dismissLookupFeedback = (args: unknown) => ({
    dismissed: putFeedbackAway(feedback.dismiss(tokenArgument(args, "window.dismissCursorLookupFeedback"))),
  });
  const invalidateLookupFeedback = (args: unknown) => ({
    invalidated: putFeedbackAway(
      feedback.invalidateOlder(tokenArgument(args, "window.invalidateCursorLookupFeedback")),
    ),
  });
  const invalidateLookupPresentation = (args: unknown) => ({
    invalidated: putFeedbackAway(
      feedback.invalidatePresentation(tokenArgument(args, "window.invalidateCursorLookupPresentation")),
    ),
  });

  // The press that began the latest pointer sequence: a surface a click
  // opens is owned by that click, which then cannot dismiss it.
  let pointerSession: InputToken | null = null;
  const startPointerSession = (payload: unknown) => {
    const mouseSeq = positiveInteger(record(payload).mouse_seq);
    if (mouseSeq !== null) pointerSession = tokens.pointer(mouseSeq);
  };
  // The token of each bound transaction, for the surface it opens.
  const transactionTokens = new Map<string, InputToken>();

  // A handoff from the current owner to a passive surface it opens itself
  // (the mini panel's "copied" notice replacing it); a click's transaction
  // carries the pointer session's token, other input a new one.
  const bindHandoff = (input: "pointer" | "other" = "other"): SurfaceHandoff | undefined => {
    const owner = registry.state.exclusive;
    if (!owner) return undefined;
    const transactionId = crypto.randomUUID();
    const token =
      input === "pointer" && pointerSession
        ? { ...pointerSession, transactionId }
        : tokens.next("programmatic", transactionId);
    const handoff = { surface: owner.surface, instanceSeq: owner.instanceSeq, transactionId };
    const bound = registry.dispatch({ event: "bindSurfaceHandoff", handoff, token });
    if (bound.decision !== "bound-surface-handoff") return undefined;
    transactionTokens.clear();
    transactionTokens.set(transactionId, token);
    return handoff;
  };

  const showTooltip = async (args: unknown) => {
    const request = record(args);
    const text = str(request.text);
    if (text === "") return "ignored";
    const placement = await placementAt({ x: num(request.x), y: num(request.y) });
    return (
      await presentSurface("tooltip", tokens.next("programmatic"), placement, "right", {
        tooltip: { key: crypto.randomUUID(), text },
        mini: null,
        toast: null,
        lookupFeedback: null,
      })
    ).status;
  };

  const readDismissToken = (payload: Record<string, unknown>): InputToken => {
    const mouseSeq = positiveInteger(payload.mouse_seq);
    if (mouseSeq !== null) return tokens.pointer(mouseSeq);
    return tokens.next(payload.source === "keyboard" ? "keyboard" : "programmatic");
  };

  const dismiss = async (payload: unknown) => {
    const value = record(payload);
    const owner = registry.state.exclusive;
    const hit = str(value.light_window_point_hit);
    const flight = host.dismiss({
      token: readDismissToken(value),
      point: { x: num(value.x), y: num(value.y) },
      hitSurface: owner && hit !== "" && hit !== "outside" ? owner.surface : null,
      intent: str(value.reason) || "dismiss",
    });
    // The owner is gone from the registry at once; a trigger right behind
    // the click finds the window free.
    if (owner && !registry.state.exclusive) {
      machine = "idle";
      if (owner.surface === "capsule") sessions.hidden();
    }
    const result = await flight;
    if (result.status === "closed") onHidden(owner?.surface ?? null);
    return result;
  };

  // The selection the trigger did not carry, read now while the user's
  // application still has the foreground; empty when there is none.
  const readSelection = async (trigger: CapsuleTrigger): Promise<{ text: string; reason: string }> => {
    try {
      const outcome = record(
        await deps.invoke<unknown>("resolveSelectionCapture", { request: capsuleActionRequest(trigger, Date.now()) }),
      );
      const text = outcome.status === "resolved" ? str(outcome.text).trim() : "";
      if (text === "")
        log.step("[capsule] selection not read", {
          diagnosticId: trigger.diagnosticId,
          status: str(outcome.status) || "none",
          reason: str(outcome.reason) || "none",
        });
      return { text, reason: str(outcome.reason) };
    } catch (error) {
      log.degraded("[capsule] reading the selection failed", { diagnosticId: trigger.diagnosticId }, error);
      return { text: "", reason: "" };
    }
  };

  const translateInPanel = async (): Promise<void> => {
    const shown = useCapsule.getState().trigger;
    if (!shown || !canReadSelection(shown)) return;
    let trigger = shown;
    if (trigger.text === "") {
      const { text, reason } = await readSelection(trigger);
      // Another trigger may have taken the capsule meanwhile.
      if (useCapsule.getState().trigger?.diagnosticId !== trigger.diagnosticId) return;
      trigger = text === "" ? { ...trigger, unread: true, unreadReason: reason } : { ...trigger, text };
      useCapsule.setState({ trigger });
      if (text === "") return;
    }
    if (trigger.inputSequence !== null && trigger.inputSequence >= takeoverSequence)
      takeoverSequence = trigger.inputSequence;
    const opened = deps
      .invoke("showTranslationNearCursor", {
        x: trigger.cursor.x,
        y: trigger.cursor.y,
        offsetY: panelOffsetBesideLine(trigger),
        openIntent: "explicitOpen",
        requiresKeyboardFocus: true,
      })
      .then(
        () => true,
        (error: unknown) => {
          log.degraded("[capsule] the translation panel could not open", error);
          return false;
        },
      );
    // The panel stages the text while its window opens and commits it once
    // it is shown (a window that did not open takes nothing).
    const handing = deps.handToPanel(
      { id: trigger.diagnosticId, text: trigger.text },
      { diagnosticId: trigger.diagnosticId, inputSequence: trigger.inputSequence },
      opened,
    );
    // The staging, if any, rolls back on its own.
    if (!(await opened)) return;
    // The capsule's hide takes its own round trips; the panel, already
    // shown, takes the text meanwhile (its takeover's close of the capsule
    // joins this one).
    const closing = closeSurface("capsule", "action-translate");
    await Promise.all([closing, handing]);
  };

  // A workflow's button: the capsule's text (read now when it has none yet)
  // goes to the workflow once the bar is gone.
  const runWorkflowItem = async (workflowId: string): Promise<void> => {
    const shown = useCapsule.getState().trigger;
    if (!shown || !canReadSelection(shown) || !deps.runWorkflow) return;
    const text = shown.text !== "" ? shown.text : (await readSelection(shown)).text;
    // Another trigger may have taken the capsule meanwhile.
    if (useCapsule.getState().trigger?.diagnosticId !== shown.diagnosticId) return;
    await closeSurface("capsule", "action-workflow");
    await deps.runWorkflow(workflowId, text, (message, tone) => showToast(message, undefined, tone));
  };

  // The capsule's items, as its bar shows them and other windows name them:
  // its own, and "workflow:" with the id of one of the person's workflows.
  const invokeItem = async (args: unknown): Promise<{ invoked: string }> => {
    const request = record(args);
    const item = str(request.itemId);
    const workflowId = item.startsWith(workflowItemPrefix) ? item.slice(workflowItemPrefix.length) : "";
    if (!(capsuleItems as readonly string[]).includes(item) && !workflowId.startsWith(userWorkflowPrefix))
      throw new Error(unknownCapsuleItemText(item));
    const shown = useCapsule.getState().trigger;
    const owner = registry.state.exclusive;
    if (!shown || owner?.surface !== "capsule") throw new Error(capsuleNotShownText(item));
    const diagnosticId = str(request.diagnosticId);
    if (diagnosticId !== "" && diagnosticId !== shown.diagnosticId) throw new Error(staleCapsuleText(diagnosticId));
    if (workflowId !== "") await runWorkflowItem(workflowId);
    else if (item === "translate") await translateInPanel();
    else await closeSurface("capsule", "close-action");
    return { invoked: item };
  };

  // The translation panel took the capsule's text: later triggers of the
  // same input are its, and the capsule of that text goes away.
  // A capsule shown since for a newer trigger stays: the person is at it now.
  const commitTranslationTakeover = async (args: unknown): Promise<{ committed: true; closedCapsule: boolean }> => {
    const request = record(args);
    const diagnosticId = str(request.diagnosticId);
    if (diagnosticId === "") throw new Error("capsule.commitTranslationTakeover needs the diagnosticId of the trigger");
    const sequence = positiveInteger(request.inputSequence);
    if (sequence !== null && sequence >= takeoverSequence) takeoverSequence = sequence;
    const owner = registry.state.exclusive;
    if (useCapsule.getState().trigger?.diagnosticId !== diagnosticId || owner?.surface !== "capsule")
      return { committed: true, closedCapsule: false };
    const closed = await closeSurface("capsule", "translation-takeover", owner.instanceSeq);
    return { committed: true, closedCapsule: closed.status === "closed" };
  };

  // Another window shows the capsule for a text, at the pointer (or the point it names).
  let shownByAsk = 0;
  const show = async (args: unknown): Promise<CapsuleOutcome | undefined> => {
    const request = record(args);
    const text = str(request.text).trim();
    if (text === "") throw new Error("capsule.show needs a text that is not blank");
    let cursor = { x: num(request.x, Number.NaN), y: num(request.y, Number.NaN) };
    if (Number.isNaN(cursor.x) || Number.isNaN(cursor.y)) {
      const at = record(await deps.invoke<unknown>("getCursorPosition", {}).catch(() => ({})));
      cursor = { x: num(at.x), y: num(at.y) };
    }
    const placement = await placementAt(cursor);
    shownByAsk += 1;
    return handleTrigger({
      diagnostic_id: str(request.diagnosticId) || `capsule-show-${shownByAsk}-${crypto.randomUUID()}`,
      trigger: "programmatic",
      text,
      cursor,
      monitor: placement.monitor,
      dpi_scale: placement.dpiScale,
      source_process: "",
      source_is_light_window: false,
    });
  };

  // The mini panel's session, named by its key; an expansion into the
  // translation panel holds a lease the panel checks before it takes over.
  let expansion: { leaseId: string; sessionId: string } | null = null;
  const miniShown = (sessionId: string) =>
    useCapsule.getState().mini?.key === sessionId && registry.state.exclusive?.surface === "mini";
  const beginMiniExpansion = (): { leaseId: string; sessionId: string } | null => {
    const mini = useCapsule.getState().mini;
    if (!mini || !miniShown(mini.key)) return null;
    expansion = { leaseId: crypto.randomUUID(), sessionId: mini.key };
    return expansion;
  };
  const validateMiniExpansionLease = (args: unknown) => {
    const leaseId = str(record(args).leaseId);
    if (leaseId === "") throw new Error("panelSession.validateMiniExpansionLease needs a leaseId");
    return { valid: expansion?.leaseId === leaseId && miniShown(expansion.sessionId) };
  };
  const closeMini = async (args: unknown) => {
    const request = record(args);
    const leaseId = str(request.leaseId);
    const sessionId =
      str(request.sessionId) || (leaseId !== "" && expansion?.leaseId === leaseId ? expansion.sessionId : "");
    if (leaseId === "" && str(request.sessionId) === "")
      throw new Error("panelSession.closeMini needs the sessionId or leaseId of the mini panel");
    if (sessionId === "" || !miniShown(sessionId)) return { closed: false };
    if (expansion?.sessionId === sessionId) expansion = null;
    const result = await closeSurface("mini", str(request.reason) || "mini-closed");
    return { closed: result.status === "closed" };
  };
  const applyMiniUpdate = (args: unknown) => {
    const request = record(args);
    const sessionId = str(request.sessionId);
    if (sessionId === "") throw new Error("panelSession.applyMiniUpdate needs the sessionId of the mini panel");
    const mini = useCapsule.getState().mini;
    if (!mini || !miniShown(sessionId)) throw new Error(staleMiniText(sessionId));
    const text = request.text === undefined ? mini.text : str(request.text).trim();
    if (text === "") throw new Error("panelSession.applyMiniUpdate needs a text that is not blank");
    const targetLang = str(request.targetLang) || mini.targetLang || "en";
    // An expansion offered for the old text is no longer the mini panel's.
    if (expansion?.sessionId === sessionId) expansion = null;
    useCapsule.setState({ mini: { ...mini, text, targetLang } });
    deps.startMiniTranslation(text, targetLang);
    return { sessionId, text, targetLang };
  };

  return {
    registry,
    host,
    sessions,
    handleTrigger,
    presentMini,
    resizeSurface,
    showToast,
    showLookupFeedback,
    dismissLookupFeedback,
    invalidateLookupFeedback,
    invalidateLookupPresentation,
    bindHandoff,
    startPointerSession,
    showTooltip,
    presentTrayPopup,
    dismiss,
    translateInPanel,
    invokeItem,
    commitTranslationTakeover,
    show,
    beginMiniExpansion,
    validateMiniExpansionLease,
    closeMini,
    applyMiniUpdate,
    closeSurface,
    fallBackToMain,
    setMeasure: (surface: SurfaceName, probe: Measure) => void measures.set(surface, probe),
    recordTranslationTakeover(sequence: number) {
      if (positiveInteger(sequence) !== null && sequence >= takeoverSequence) takeoverSequence = sequence;
    },
    get machine() {
      return machine;
    },
  };
}

export type CapsuleController = ReturnType<typeof createCapsuleController>;

// The page has drawn the new state: the next frame, or, in a hidden window
// that draws no frames, the next task (React commits a store's change
// before that).
const nextFrame = () =>
  new Promise<void>((done) => {
    requestAnimationFrame(() => done());
    void afterThisTask().then(done);
  });

let controller: CapsuleController | null = null;

// The page's one controller, on the shell's bridge and the capsule's bus.
export function capsuleController(): CapsuleController {
  controller ??= createCapsuleController({
    invoke: (key, args) => invoke(key, args),
    emit: (event, payload) => emit(event, payload),
    nextFrame,
    handToPanel: (fragment, takeover, opened) =>
      hasCommandBus()
        ? handOverToPanel(commandBus(), { fragment, takeover: takeover ?? null }, opened)
        : Promise.resolve(false),
    startMiniTranslation: (text, targetLang) => miniTranslationStarter?.(text, targetLang),
    runWorkflow: (workflowId, text, notify) => runCapsuleWorkflow(workflowId, text, notify),
  });
  return controller;
}

// The live translation of the mini panel, wired by the page (it owns the bus's run store).
let miniTranslationStarter: ((text: string, targetLang: string) => void) | null = null;
export function setMiniTranslationStarter(start: (text: string, targetLang: string) => void): void {
  miniTranslationStarter = start;
}

export const setCapsuleMeasure = (probe: Measure, surface: SurfaceName = "capsule") =>
  capsuleController().setMeasure(surface, probe);
export const handleCapsuleTrigger = (payload: unknown) => capsuleController().handleTrigger(payload);
export const closeCapsule = (reason: string) =>
  capsuleController()
    .closeSurface("capsule", reason)
    .then(() => undefined);
export const closeSurface = (surface: SurfaceName, reason: string) =>
  capsuleController()
    .closeSurface(surface, reason)
    .then(() => undefined);
export const translateInPanel = () => capsuleController().translateInPanel();

// Before the page reports that it is ready: the native side hands staged
// triggers over only after that.
export async function startCapsuleTriggerIntake(): Promise<void> {
  const capsule = capsuleController();
  await listen("capsule-trigger", (event) => void capsule.handleTrigger(event.payload));
  await listen("light-window-dismiss", (event) => void capsule.dismiss(event.payload));
  await listen("light-window-pointer-sequence-start", (event) => capsule.startPointerSession(event.payload));
}

// What the main window asks of the capsule window: the mini panel of an
// instant translation, a passing notice, a tooltip.
export const capsuleMiniPresentCommand = "capsule.mini.present";

export function capsuleBusCommands(): BusCommandDefinition[] {
  const capsule = capsuleController();
  return [
    {
      id: capsuleMiniPresentCommand,
      senders: ["main"],
      run: (args) =>
        capsule.presentMini(args).catch((error: unknown) => {
          log.degraded("[capsule] the mini panel could not be shown", error);
          throw error;
        }),
    },
    {
      id: "capsule.toast.show",
      senders: ["main"],
      run: (args) =>
        capsule.showToast(str(record(args).message), undefined, record(args).tone === "failed" ? "failed" : "done"),
    },
    // The cursor lookup's notices, bound to its presses.
    { id: cursorLookupFeedbackShowCommand, senders: ["main"], run: (args) => capsule.showLookupFeedback(args) },
    { id: "window.dismissCursorLookupFeedback", senders: ["main"], run: (args) => capsule.dismissLookupFeedback(args) },
    {
      id: "window.invalidateCursorLookupFeedback",
      senders: ["main"],
      run: (args) => capsule.invalidateLookupFeedback(args),
    },
    {
      id: "window.invalidateCursorLookupPresentation",
      senders: ["main"],
      run: (args) => capsule.invalidateLookupPresentation(args),
    },
    { id: "capsule.show", senders: ["main", "translation", "ocr"], run: (args) => capsule.show(args) },
    { id: "capsule.invokeItem", senders: ["main"], run: (args) => capsule.invokeItem(args) },
    {
      id: "capsule.commitTranslationTakeover",
      senders: ["translation"],
      run: (args) => capsule.commitTranslationTakeover(args),
    },
    {
      id: "panelSession.applyMiniUpdate",
      senders: ["main", "translation"],
      run: (args) => capsule.applyMiniUpdate(args),
    },
    { id: "panelSession.closeMini", senders: ["main", "translation"], run: (args) => capsule.closeMini(args) },
    {
      id: "panelSession.validateMiniExpansionLease",
      senders: ["translation"],
      run: (args) => capsule.validateMiniExpansionLease(args),
    },
    { id: "capsule.tooltip.show", senders: ["main"], run: (args) => capsule.showTooltip(args) },
    // Another window puts the capsule away (its own text is done with).
    {
      id: "capsule.hide",
      senders: ["main", "translation"],
      run: (args) =>
        capsule.closeSurface("capsule", str(record(args).reason) || "capsule-hidden").then((result) => result.status),
    },
    {
      id: "capsule.tooltip.hide",
      senders: ["main"],
      run: () => capsule.closeSurface("tooltip", "tooltip-hidden").then((result) => result.status),
    },
  ];
}
