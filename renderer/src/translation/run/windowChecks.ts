// Whether the translation window can still show a run: a run gives up before
// it calls any service when the window it shows in was hidden or lost its
// focus meanwhile, rather than fill a panel no one looks at.

// The translation window's published lifecycle, as the shell answers it.
export interface WindowLifecycle {
  version: number;
  intent: "show" | "hide";
  openIntent?: string;
  settlingUntilMs?: number;
}

export interface TranslationWindowState {
  visible: boolean;
  focused: boolean;
  pinned: boolean;
}

export interface TranslationWindowPort {
  // null: the state cannot be read.
  state(): Promise<TranslationWindowState | null>;
  lifecycle(): Promise<WindowLifecycle | null>;
  show(revealIntent: string, openIntent: string | undefined): Promise<WindowLifecycle | null>;
  hide(): Promise<void>;
  hideIfLifecycleCurrent(lifecycle: WindowLifecycle): Promise<void>;
}

export type GiveUpReason =
  | "pre-pipeline-window-cancelled"
  | "window-show-stale"
  | "window-show-cancelled"
  | "pre-show-blur-cancelled"
  | "language-prepare-cancelled"
  | "pre-pipeline-cancelled";

export type Usability = "usable" | "blur-pending" | "hidden";

export function isLifecycle(value: unknown): value is WindowLifecycle {
  if (typeof value !== "object" || value === null) return false;
  const record = value as Record<string, unknown>;
  return typeof record.version === "number" && (record.intent === "show" || record.intent === "hide");
}

export function isSameLifecycle(a: WindowLifecycle | null, b: WindowLifecycle | null): boolean {
  if (!a || !b) return a === b;
  return a.version === b.version && a.intent === b.intent;
}

// A show still settling: the window was just opened on purpose and has not
// been given its focus yet.
export function isCurrentReveal(lifecycle: WindowLifecycle | null, nowMs: number): boolean {
  return (
    lifecycle?.intent === "show" && typeof lifecycle.settlingUntilMs === "number" && lifecycle.settlingUntilMs > nowMs
  );
}

// A state that cannot be read counts as visible, focused and pinned.
export function usabilityOf(
  state: TranslationWindowState | null,
  lifecycle: WindowLifecycle | null,
  nowMs: number,
  allowUnfocusedVisible: boolean,
): Usability {
  const read = state ?? { visible: true, focused: true, pinned: true };
  if (!read.visible) return "hidden";
  if (allowUnfocusedVisible || read.focused || read.pinned) return "usable";
  return isCurrentReveal(lifecycle, nowMs) ? "usable" : "blur-pending";
}

export interface WindowCheckRequest {
  skipShowTranslationWindow?: boolean;
  openIntent?: string;
  revealIntent?: string;
  existingShowState?: WindowLifecycle;
  allowUnfocusedVisible?: boolean;
}

export interface WindowChecks {
  // Before the stages are built: the window is shown (or its show checked).
  prepare(): Promise<GiveUpReason | null>;
  // After a later step: the window must still be usable.
  still(reason: "language-prepare-cancelled" | "pre-pipeline-cancelled"): Promise<GiveUpReason | null>;
}

// The checks of one run. `aborted` gives up at once, with the check's reason;
// `current` says whether the run may still hide the window it showed.
export function windowChecks(
  request: WindowCheckRequest,
  port: TranslationWindowPort | undefined,
  run: { aborted(): boolean; current(): boolean; cancelled(): boolean; now(): number },
): WindowChecks {
  const skips = request.skipShowTranslationWindow === true || !port;
  const allowUnfocused = request.allowUnfocusedVisible === true;
  const readState = async () => (port ? await port.state().catch(() => null) : null);
  const readLifecycle = async () => (port ? await port.lifecycle().catch(() => null) : null);
  const usability = async () => usabilityOf(await readState(), await readLifecycle(), run.now(), allowUnfocused);
  // An undone show takes the window away again, unless another run owns it now.
  const undo = async (): Promise<GiveUpReason> => {
    if (port && !skips && (run.current() || run.cancelled())) await port.hide().catch(() => undefined);
    return "window-show-cancelled";
  };
  const stale = async (ack: WindowLifecycle): Promise<boolean> => {
    const published = await readLifecycle();
    // The lifecycle cannot be read: nothing says the show moved on.
    return published !== null && !isSameLifecycle(ack, published);
  };

  return {
    async prepare() {
      if (run.aborted()) return "pre-pipeline-window-cancelled";
      if (skips || !port) return null;
      if (request.openIntent) {
        return (await usability()) === "usable" ? null : "pre-pipeline-window-cancelled";
      }
      let ack = request.existingShowState ?? null;
      if (!ack) {
        if ((await usability()) === "blur-pending") return "pre-show-blur-cancelled";
        ack = await port.show(request.revealIntent ?? "in_app_action", request.openIntent).catch(() => null);
        if (run.aborted()) return "window-show-stale";
      }
      if (ack && (await stale(ack))) {
        await port.hideIfLifecycleCurrent(ack).catch(() => undefined);
        return "window-show-stale";
      }
      if (run.aborted()) return "window-show-stale";
      if ((await usability()) !== "usable") return undo();
      return null;
    },
    async still(reason) {
      if (run.aborted()) return reason;
      if (skips) return null;
      return (await usability()) === "usable" ? null : reason;
    },
  };
}
