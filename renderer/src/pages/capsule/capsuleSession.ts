// The capsule's side of a selection: it takes the native trigger, places
// itself next to the pointer and reveals itself without taking the focus,
// through the lifecycle-guarded commands so that a stale request never moves
// or hides a capsule that a newer trigger owns. Its translate action hands the
// text to the translation panel; a key or a click elsewhere dismisses it.
import { create } from "zustand";
import { emit, invoke, listen } from "../../core/bridge";
import { commandBus, hasCommandBus } from "../../core/bus/windowBus";
import { log } from "../../core/log";
import { handTextToPanel } from "../../shared/panelHandOver";
import { defaultCapsuleSize, placeSurface, type Box } from "./capsulePlacement";

export interface CapsuleTrigger {
  readonly diagnosticId: string;
  readonly text: string;
  readonly trigger: string;
  readonly cursor: { readonly x: number; readonly y: number };
  readonly monitor: Box;
  readonly dpiScale: number;
  readonly sourceProcess: string;
  readonly fromLightWindow: boolean;
}

export interface WindowLifecycle {
  readonly version: number;
  readonly intent: "show" | "hide";
}

export type CapsuleOutcome = "shown" | "failed" | "skipped" | "superseded";

interface CapsuleState {
  trigger: CapsuleTrigger | null;
  generation: number;
  visible: boolean;
  lifecycle: WindowLifecycle | null;
}

export const useCapsule = create<CapsuleState>()(() => ({ trigger: null, generation: 0, visible: false, lifecycle: null }));

const num = (value: unknown, fallback = 0) => (typeof value === "number" && Number.isFinite(value) ? value : fallback);
const str = (value: unknown) => (typeof value === "string" ? value : "");
const record = (value: unknown) => (typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {});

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
  };
}

// The capsule's frame in logical desktop pixels for a trigger.
export function capsuleFrame(trigger: CapsuleTrigger, size: { width: number; height: number }): Box {
  const s = trigger.dpiScale;
  const bounds = { x: trigger.monitor.x / s, y: trigger.monitor.y / s, width: trigger.monitor.width / s, height: trigger.monitor.height / s };
  const width = Math.ceil(size.width);
  const height = Math.ceil(size.height);
  const at = placeSurface({ x: trigger.cursor.x / s, y: trigger.cursor.y / s }, { width, height }, bounds);
  return { x: Math.round(at.x), y: Math.round(at.y), width, height };
}

export type CapsuleStage = "renderer-routing" | "renderer-commit" | "native-reveal" | "content" | "main-fallback";

// How a capsule trigger ended: logged and sent as "capsule-trigger:processed".
export interface CapsuleTerminal {
  readonly diagnosticId: string;
  readonly outcome: CapsuleOutcome;
  readonly stage: CapsuleStage;
  readonly presentation: "capsule" | "main" | "none";
  readonly revealed: boolean;
  readonly reason?: string;
}

export const capsuleProcessedEvent = "capsule-trigger:processed";

export function capsuleTerminal(diagnosticId: string, outcome: CapsuleOutcome, reason?: string): CapsuleTerminal {
  const shown = outcome === "shown";
  const stage: CapsuleStage = outcome === "skipped" || outcome === "superseded" ? "renderer-routing" : "native-reveal";
  return { diagnosticId, outcome, stage, presentation: shown ? "capsule" : "none", revealed: shown, ...(reason ? { reason } : {}) };
}

// A session ends once; later ends of it are ignored.
const ended = new Set<string>();

function endSession(trigger: CapsuleTrigger, outcome: CapsuleOutcome, reason?: string): void {
  if (ended.has(trigger.diagnosticId)) return;
  ended.add(trigger.diagnosticId);
  const terminal = capsuleTerminal(trigger.diagnosticId, outcome, reason);
  const fields = `diagnosticId=${terminal.diagnosticId} operation=capsule-trigger outcome=${terminal.outcome} stage=${terminal.stage} presentation=${terminal.presentation} revealed=${terminal.revealed}${reason ? ` reason=${reason}` : ""}`;
  const line = `[capsule.trigger.terminal] ${fields}`;
  if (outcome === "failed") log.terminalFailure(line);
  else if (outcome === "shown") log.terminalResult(line);
  else log.expectedSkip(line);
  void emit(capsuleProcessedEvent, terminal).catch((error: unknown) => log.degraded(`[capsule.trigger.terminal] ${capsuleProcessedEvent} not sent diagnosticId=${terminal.diagnosticId}`, error));
}

const nextFrame = () => new Promise<void>((done) => requestAnimationFrame(() => done()));

// The page's drawn capsule, once the new text is on it.
let measure: () => { width: number; height: number } | undefined = () => undefined;
export function setCapsuleMeasure(probe: () => { width: number; height: number } | undefined): void {
  measure = probe;
}

// One queue for every native window call, so a reveal and a close never cross.
let queue: Promise<unknown> = Promise.resolve();
function serial<T>(task: () => Promise<T>): Promise<T> {
  const run = queue.then(task, task);
  queue = run.catch(() => undefined);
  return run;
}

export async function handleCapsuleTrigger(payload: unknown): Promise<CapsuleOutcome | undefined> {
  const trigger = readCapsuleTrigger(payload);
  if (!trigger) return undefined;
  if (trigger.fromLightWindow) {
    endSession(trigger, "skipped", "light-window-source");
    return "skipped";
  }
  const previous = useCapsule.getState();
  if (previous.trigger?.diagnosticId === trigger.diagnosticId) return undefined;
  if (previous.trigger && !previous.visible) endSession(previous.trigger, "superseded", "newer-trigger");
  const generation = previous.generation + 1;
  useCapsule.setState({ trigger, generation });
  await nextFrame();
  return serial(async () => {
    if (useCapsule.getState().generation !== generation) return "superseded";
    const frame = capsuleFrame(trigger, measure() ?? defaultCapsuleSize);
    try {
      const lifecycle = await invoke<WindowLifecycle>("getWindowLifecycleState", { label: "capsule" });
      const revealed = await invoke<WindowLifecycle | null>("positionAndRevealLightWindowIfLifecycleCurrent", {
        label: "capsule",
        ...frame,
        expectedVersion: lifecycle.version,
        expectedIntent: lifecycle.intent,
        commitReveal: true,
        revealIntent: "passive_selection",
        requiresKeyboardFocus: false,
      });
      if (!revealed) {
        endSession(trigger, "failed", "lifecycle-stale");
        return "failed";
      }
      useCapsule.setState({ visible: true, lifecycle: { version: revealed.version, intent: revealed.intent } });
      endSession(trigger, "shown");
      return "shown";
    } catch (error) {
      endSession(trigger, "failed", "show-failed");
      log.degraded("[light-window-host] capsule reveal failed", error);
      return "failed";
    }
  });
}

// Hides the capsule if it is still the one this page showed; a newer
// lifecycle (another show meanwhile) is read once and tried again.
export function closeCapsule(reason: string): Promise<void> {
  return serial(async () => {
    const state = useCapsule.getState();
    if (!state.visible) return;
    const hide = (lifecycle: WindowLifecycle) =>
      invoke("hideWindowIfLifecycleCurrent", { label: "capsule", expectedVersion: lifecycle.version, expectedIntent: lifecycle.intent });
    try {
      const current = await invoke<WindowLifecycle>("getWindowLifecycleState", { label: "capsule" });
      await hide(state.lifecycle && state.lifecycle.version === current.version ? state.lifecycle : current);
      useCapsule.setState({ visible: false, lifecycle: null });
      log.step(`[light-window-dismiss] component=capsule phase=terminal reason=${reason} status=closed`);
    } catch (error) {
      log.degraded(`[light-window-dismiss] component=capsule phase=terminal reason=${reason} status=failed`, error);
    }
  });
}

// The translate action: the panel opens near the pointer with the text, and
// the capsule's work is done.
export async function translateInPanel(): Promise<void> {
  const { trigger } = useCapsule.getState();
  if (!trigger || trigger.text === "" || !hasCommandBus()) return;
  try {
    await invoke("showTranslationNearCursor", { x: trigger.cursor.x, y: trigger.cursor.y, openIntent: "explicitOpen", requiresKeyboardFocus: true });
  } catch (error) {
    log.degraded("[capsule] the translation panel could not open", error);
    return;
  }
  await closeCapsule("action-translate");
  await handTextToPanel(commandBus(), { id: trigger.diagnosticId, text: trigger.text });
}

// Before the page reports that it is ready: the native side hands staged
// triggers over only after that.
export async function startCapsuleTriggerIntake(): Promise<void> {
  await listen("capsule-trigger", (event) => void handleCapsuleTrigger(event.payload));
  await listen("light-window-dismiss", () => void closeCapsule("dismiss"));
}
