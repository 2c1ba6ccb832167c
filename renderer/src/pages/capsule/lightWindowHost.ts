// Drives the shared light window for whichever surface owns it: every native
// call in one queue, each step re-checking ownership first, the window's
// lifecycle carried into the guarded calls, so a request of an older owner
// never moves, shows or hides the window another surface now has.
import type { CommandKey } from "../../core/bridge";
import type { Box } from "./capsulePlacement";
import {
  surfaceVisuals,
  type InputToken,
  type SurfaceInstance,
  type SurfaceName,
  type SurfaceRegistry,
} from "./surfaceRegistry";

export type LogFields = Readonly<Record<string, string | number | boolean>>;

export interface WindowLifecycle {
  readonly version: number;
  readonly intent: "show" | "hide";
}

export type Backdrop = "acrylic" | "solid";

export interface LightWindowHostDeps {
  invoke<T = unknown>(key: CommandKey, args: Record<string, unknown>): Promise<T>;
  readonly registry: SurfaceRegistry;
  setBackdrop(backdrop: Backdrop): void;
  // The event's text, then its fields as a record (and the error, if any).
  degraded(event: string, fields: LogFields, error?: unknown): void;
  step(event: string, fields: LogFields): void;
  // Resolves "timeout" after the delay; tests hand in their own timers.
  delay?(ms: number): Promise<"timeout">;
  now?(): number;
}

export const hostLabel = "capsule";
export const prepareTimeoutMs = 1500;
export const prepareAttempts = 2;

export class LightWindowSurfaceError extends Error {
  constructor(
    readonly code: string,
    readonly stage: string,
    readonly attempts: number,
    message: string,
  ) {
    super(message);
    this.name = "LightWindowSurfaceError";
  }
}

// A failed animation with the window's frame as it stands (null: unknown).
export class SurfaceAnimationError extends Error {
  constructor(
    readonly frame: Box | null,
    readonly cause: unknown,
  ) {
    super(`light-window animation failed: ${cause instanceof Error ? cause.message : String(cause)}`);
    this.name = "SurfaceAnimationError";
  }
}

export interface RevealOptions {
  // "current": guarded by the lifecycle read in the queue, just before.
  readonly expected?: WindowLifecycle | "current";
  // The visual state and lifecycle read ahead for this reveal (readyReveal).
  readonly ready?: RevealReady;
  readonly preparedRevealRequest?: unknown;
  readonly revealIntent?: string;
  readonly requiresKeyboardFocus?: boolean;
}

// A reveal's visual state and lifecycle read, started while its surface still
// draws: they stand for the reveal's own when no other command went between.
export interface RevealReady {
  readonly instance: SurfaceInstance;
  readonly done: Promise<{ lifecycle: WindowLifecycle; visual: Promise<void>; issued: number } | undefined>;
}

export type CloseResult =
  | { status: "closed" }
  | { status: "replaced"; owner: SurfaceInstance | null }
  | { status: "failed" }
  | { status: "ignored"; decision: string };

export interface CloseRequest {
  readonly surface: SurfaceName;
  readonly instanceSeq?: number;
  readonly reason: string;
  readonly token?: InputToken;
  readonly interruptPendingReveal?: boolean;
}

const isLifecycle = (value: unknown): value is WindowLifecycle =>
  typeof value === "object" &&
  value !== null &&
  typeof (value as WindowLifecycle).version === "number" &&
  ((value as WindowLifecycle).intent === "show" || (value as WindowLifecycle).intent === "hide");

const tokenFields = (token?: InputToken): LogFields =>
  token
    ? {
        tokenSource: token.source,
        tokenOrder: token.order,
        ...(token.mouseSeq !== undefined ? { mouseSeq: token.mouseSeq } : {}),
      }
    : {};

const ownerName = (owner: SurfaceInstance) => `${owner.surface}#${owner.instanceSeq}`;

export function createLightWindowHost(deps: LightWindowHostDeps) {
  const { registry } = deps;
  const delay = deps.delay ?? ((ms: number) => new Promise<"timeout">((done) => setTimeout(() => done("timeout"), ms)));
  const now = deps.now ?? Date.now;
  let queue: Promise<unknown> = Promise.resolve();
  let remembered: { instance: SurfaceInstance; lifecycle: WindowLifecycle } | null = null;
  let lastFrame: Box | null = null;
  const closeFlights = new Map<string, Promise<CloseResult>>();
  let orphanFlight: Promise<CloseResult> | null = null;
  const interrupted = new Set<number>();

  // Tasks started in the queue, so a reveal can tell whether another command
  // went between it and what was made ready for it.
  let started = 0;
  // The lifecycle a close left, read last in its turn of the queue: the next
  // turn may take it as read (a change made outside the queue refuses the
  // guarded command that carries it).
  let closedAt: { lifecycle: WindowLifecycle; turn: number } | null = null;
  const serial = <T>(task: () => Promise<T>): Promise<T> => {
    const counted = () => {
      started += 1;
      return task();
    };
    const run = queue.then(counted, counted);
    queue = run.catch(() => undefined);
    return run;
  };

  const owns = (instance: SurfaceInstance) => {
    const { exclusive, phase } = registry.state;
    return (
      phase !== "closing" && exclusive?.surface === instance.surface && exclusive.instanceSeq === instance.instanceSeq
    );
  };

  const readLifecycle = async () => {
    const read = await deps.invoke<unknown>("getWindowLifecycleState", { label: hostLabel });
    if (!isLifecycle(read)) throw new Error("the light window's lifecycle is unreadable");
    return { version: read.version, intent: read.intent };
  };

  const guardedHide = (lifecycle: WindowLifecycle) =>
    deps.invoke("hideWindowIfLifecycleCurrent", {
      label: hostLabel,
      expectedVersion: lifecycle.version,
      expectedIntent: lifecycle.intent,
    });

  const syncVisual = async (surface: SurfaceName | null) => {
    const visuals = surface ? surfaceVisuals[surface] : { material: false, shadow: false };
    try {
      const reply = await deps.invoke<unknown>("setLightWindowHostVisualState", {
        materialEnabled: visuals.material,
        shadowEnabled: visuals.shadow,
      });
      if (!visuals.material) return deps.setBackdrop("acrylic");
      if (reply === "acrylic" || reply === "solid") return deps.setBackdrop(reply);
      deps.degraded("[light-window-host] unexpected backdrop reply; solid is used", {
        surface: surface ?? "none",
        reply: String(reply),
      });
      deps.setBackdrop("solid");
    } catch (error) {
      deps.degraded(
        "[light-window-host] visual state failed",
        { surface: surface ?? "none", material: visuals.material, shadow: visuals.shadow },
        error,
      );
      deps.setBackdrop("solid");
    }
  };

  // A lifecycle a show returned: kept when its instance still owns the
  // window, otherwise the window goes hidden again under that lifecycle.
  const settleShown = async (instance: SurfaceInstance, shown: unknown): Promise<WindowLifecycle | undefined> => {
    if (!isLifecycle(shown)) return undefined;
    const lifecycle = { version: shown.version, intent: shown.intent };
    if (interrupted.delete(instance.instanceSeq) || !owns(instance)) {
      await guardedHide(lifecycle).catch((error: unknown) =>
        deps.degraded(
          "[light-window-host] late guarded reveal cleanup failed:",
          { surface: instance.surface, surfaceInstanceSeq: instance.instanceSeq },
          error,
        ),
      );
      return undefined;
    }
    remembered = { instance, lifecycle };
    return lifecycle;
  };

  // The reveal's visual state and the lifecycle it is guarded by, in the
  // queue now, while the surface still renders its frame: the reveal then
  // sends only itself. Right after a close the lifecycle it left is taken.
  const readyReveal = (instance: SurfaceInstance): RevealReady => {
    const done = serial(async () => {
      const closed = closedAt?.turn === started - 1 ? closedAt.lifecycle : undefined;
      closedAt = null;
      if (!owns(instance)) return undefined;
      const visual = syncVisual(instance.surface);
      try {
        return { lifecycle: closed ?? (await readLifecycle()), visual, issued: started };
      } catch (error) {
        await visual;
        throw error;
      }
    });
    return { instance, done: done.catch(() => undefined) };
  };

  const revealAt = (
    instance: SurfaceInstance,
    frame: Box,
    options: RevealOptions = {},
  ): Promise<WindowLifecycle | undefined> =>
    serial(async () => {
      if (!owns(instance)) return undefined;
      const ready = options.ready?.instance === instance ? await options.ready.done : undefined;
      if (ready && ready.issued + 1 === started) {
        try {
          return await revealAfterVisual(instance, frame, { ...options, expected: ready.lifecycle });
        } finally {
          await ready.visual;
        }
      }
      await ready?.visual;
      const visual = syncVisual(instance.surface);
      try {
        return await revealAfterVisual(instance, frame, options);
      } finally {
        await visual;
      }
    });

  // The visual state's answer only picks the backdrop: the reveal's calls
  // follow the visual state's in order without waiting for it.
  const revealAfterVisual = async (
    instance: SurfaceInstance,
    frame: Box,
    options: RevealOptions,
  ): Promise<WindowLifecycle | undefined> => {
    const common = {
      label: hostLabel,
      ...frame,
      commitReveal: true,
      ...(options.preparedRevealRequest !== undefined ? { preparedRevealRequest: options.preparedRevealRequest } : {}),
    };
    const expected = options.expected === "current" ? await readLifecycle() : options.expected;
    if (!owns(instance)) return undefined;
    const shown = expected
      ? await deps.invoke<unknown>("positionAndRevealLightWindowIfLifecycleCurrent", {
          ...common,
          expectedVersion: expected.version,
          expectedIntent: expected.intent,
          revealIntent: options.revealIntent ?? "passive_selection",
          requiresKeyboardFocus: options.requiresKeyboardFocus ?? false,
        })
      : await deps.invoke<unknown>("positionAndRevealLightWindow", common);
    lastFrame = frame;
    return settleShown(instance, shown);
  };

  const commitPreparedReveal = (instance: SurfaceInstance, preparedRevealRequest: unknown) =>
    serial(async () => {
      if (!owns(instance)) return undefined;
      return settleShown(
        instance,
        await deps.invoke<unknown>("commitPreparedLightWindowReveal", { label: hostLabel, preparedRevealRequest }),
      );
    });

  const show = (instance: SurfaceInstance, options: { revealIntent?: string; requiresKeyboardFocus?: boolean } = {}) =>
    serial(async () => {
      if (!owns(instance)) return undefined;
      await syncVisual(instance.surface);
      if (!owns(instance)) return undefined;
      const shown = await deps.invoke<unknown>("showLightWindow", {
        label: hostLabel,
        topmost: true,
        revealIntent: options.revealIntent ?? "passive_selection",
        requiresKeyboardFocus: options.requiresKeyboardFocus ?? false,
      });
      return settleShown(instance, shown);
    });

  // The window hidden before a surface draws into it; a native side that
  // does not answer twice in a row fails the surface.
  const prepare = (instance: SurfaceInstance): Promise<WindowLifecycle | undefined> =>
    serial(async () => {
      for (let attempt = 1; attempt <= prepareAttempts; attempt += 1) {
        if (!owns(instance)) return undefined;
        const hidden = deps.invoke<unknown>("hideWindowWithLifecycle", { label: hostLabel });
        const answer = await Promise.race([hidden, delay(prepareTimeoutMs)]);
        if (answer !== "timeout")
          return isLifecycle(answer) ? { version: answer.version, intent: answer.intent } : undefined;
        hidden.catch(() => undefined);
        if (attempt < prepareAttempts)
          deps.degraded("[light-window-host] hide before prepare timed out; trying again", {
            surface: instance.surface,
            attempt,
          });
      }
      throw new LightWindowSurfaceError(
        "LIGHT_WINDOW_SURFACE_PREPARE_TIMEOUT",
        "prepare",
        prepareAttempts,
        "The shared light window did not become ready in time.",
      );
    });

  const setGeometry = (instance: SurfaceInstance, frame: Box): Promise<boolean> =>
    serial(async () => {
      if (!owns(instance) || remembered?.instance.instanceSeq !== instance.instanceSeq) return false;
      const { lifecycle } = remembered;
      const applied = await deps.invoke<unknown>("setLightWindowGeometryIfLifecycleCurrent", {
        label: hostLabel,
        ...frame,
        expectedVersion: lifecycle.version,
        expectedIntent: lifecycle.intent,
      });
      if (applied === false || applied === null || applied === undefined) {
        remembered = null;
        return false;
      }
      lastFrame = frame;
      return true;
    });

  // Keyboard focus for a surface that takes input (the tray menu), under the
  // lifecycle its reveal returned; a refusal forgets that lifecycle.
  const activate = (instance: SurfaceInstance): Promise<boolean> =>
    serial(async () => {
      if (!owns(instance) || remembered?.instance.instanceSeq !== instance.instanceSeq) return false;
      const { lifecycle } = remembered;
      const activated = await deps.invoke<unknown>("activateWindowIfLifecycleCurrent", {
        label: hostLabel,
        expectedVersion: lifecycle.version,
        expectedIntent: lifecycle.intent,
      });
      if (activated !== true) {
        remembered = null;
        return false;
      }
      return true;
    });

  const animateGrowth = (
    instance: SurfaceInstance,
    request: {
      operationId: string;
      from: Box;
      target: Box;
      durationMs: number;
      highlightSessionId?: string | null;
      diagnostics?: unknown;
    },
  ) => {
    const queuedAt = now();
    return serial(async () => {
      if (!owns(instance) || remembered?.instance.instanceSeq !== instance.instanceSeq) return false;
      const { lifecycle } = remembered;
      const durationMs = Math.max(0, request.durationMs - (now() - queuedAt));
      try {
        const grown = await deps.invoke<unknown>("animateLightWindowGrowthIfLifecycleCurrent", {
          label: hostLabel,
          operationId: request.operationId,
          from: request.from,
          target: request.target,
          durationMs,
          expectedVersion: lifecycle.version,
          expectedIntent: lifecycle.intent,
          highlightSessionId: request.highlightSessionId ?? null,
          ...(request.diagnostics !== undefined ? { diagnostics: request.diagnostics } : {}),
        });
        if (grown !== false) lastFrame = request.target;
        return grown !== false;
      } catch (error) {
        throw new SurfaceAnimationError(lastFrame, error);
      }
    });
  };

  const animatePosition = (
    instance: SurfaceInstance,
    to: { x: number; y: number },
    durationMs: number,
    highlightSessionId: string | null = null,
  ) =>
    serial(async () => {
      if (!owns(instance)) return false;
      const from = lastFrame;
      if (!from) return false;
      const target = { ...from, ...to };
      try {
        await deps.invoke("animateLightWindowPosition", {
          label: hostLabel,
          fromX: from.x,
          fromY: from.y,
          toX: to.x,
          toY: to.y,
          width: from.width,
          height: from.height,
          durationMs,
          highlightSessionId,
        });
        lastFrame = target;
        return true;
      } catch (error) {
        throw new SurfaceAnimationError(lastFrame, error);
      }
    });

  const logClose = (phase: "requested" | "decision" | "terminal", request: CloseRequest, extra: LogFields = {}) =>
    deps.step("[light-window-dismiss]", {
      component: "surface-host",
      phase,
      surface: request.surface,
      surfaceInstanceSeq: request.instanceSeq ?? "none",
      reason: request.reason,
      ...tokenFields(request.token),
      ...extra,
    });

  // Hides under the lifecycle read now; a show that slipped in between is
  // read once more and the hide tried again under it.
  const hideGuarded = async (): Promise<boolean> => {
    const first = await readLifecycle();
    await guardedHide(first);
    let after = await readLifecycle();
    if (after.intent === "hide") {
      closedAt = { lifecycle: after, turn: started };
      return true;
    }
    if (after.version === first.version) return false;
    deps.degraded("[light-window-host] hide lost a race with a newer show; trying again", {
      fromVersion: first.version,
      toVersion: after.version,
    });
    await guardedHide(after);
    after = await readLifecycle();
    if (after.intent !== "hide") return false;
    closedAt = { lifecycle: after, turn: started };
    return true;
  };

  const orphanClose = (request: CloseRequest): Promise<CloseResult> => {
    orphanFlight ??= serial(async (): Promise<CloseResult> => {
      try {
        if (registry.state.exclusive) return { status: "replaced", owner: registry.state.exclusive };
        const hidden = await hideGuarded();
        return hidden ? { status: "closed" } : { status: "failed" };
      } catch (error) {
        deps.degraded("[light-window-host] orphan close failed", { surface: request.surface }, error);
        return { status: "failed" };
      }
    }).finally(() => {
      orphanFlight = null;
    });
    return orphanFlight;
  };

  const close = (request: CloseRequest): Promise<CloseResult> => {
    logClose("requested", request);
    const owner = registry.state.exclusive;
    if (!owner)
      return orphanClose(request).then(
        (result) => (logClose("terminal", request, { status: result.status, owner: "none" }), result),
      );
    if (
      owner.surface !== request.surface ||
      (request.instanceSeq !== undefined && request.instanceSeq !== owner.instanceSeq)
    ) {
      logClose("decision", request, { status: "replaced", owner: ownerName(owner) });
      return Promise.resolve({ status: "replaced", owner });
    }
    const key = `${owner.surface}#${owner.instanceSeq}`;
    const flying = closeFlights.get(key);
    if (flying) {
      logClose("decision", request, { decision: "deduplicated-close-flight" });
      return flying;
    }
    if (request.interruptPendingReveal) interrupted.add(owner.instanceSeq);
    registry.dispatch({ event: "beginSurfaceClose", surface: owner.surface, instanceSeq: owner.instanceSeq });
    const closing = async (): Promise<CloseResult> => {
      interrupted.delete(owner.instanceSeq);
      let hidden = false;
      try {
        hidden = await hideGuarded();
      } catch (error) {
        deps.degraded("[light-window-host] close failed", { surface: owner.surface }, error);
      }
      const current = registry.state.exclusive;
      if (current && current.instanceSeq !== owner.instanceSeq) return { status: "replaced", owner: current };
      if (!hidden) {
        registry.dispatch({ event: "cancelSurfaceClose", surface: owner.surface, instanceSeq: owner.instanceSeq });
        return { status: "failed" };
      }
      registry.dispatch({ event: "closeSurface", surface: owner.surface, instanceSeq: owner.instanceSeq });
      if (remembered?.instance.instanceSeq === owner.instanceSeq) remembered = null;
      return { status: "closed" };
    };
    // The close answers once the window is hidden; its visual state is reset
    // after that in the same turn of the queue, so what is queued next still
    // finds it reset.
    const flight = new Promise<CloseResult>((answer, fail) => {
      void serial(async () => {
        let result: CloseResult;
        try {
          result = await closing();
        } catch (error) {
          fail(error);
          return;
        }
        answer(result);
        if (result.status === "closed") await syncVisual(null);
      });
    })
      .then((result) => {
        logClose(
          "terminal",
          { ...request, instanceSeq: owner.instanceSeq },
          {
            status: result.status,
            ...(result.status === "replaced" && result.owner ? { owner: ownerName(result.owner) } : {}),
          },
        );
        return result;
      })
      .finally(() => closeFlights.delete(key));
    closeFlights.set(key, flight);
    return flight;
  };

  // A click or key elsewhere: the registry decides; a close of the owner
  // hides the window it had.
  const dismiss = async (intent: {
    token: InputToken;
    point: { x: number; y: number };
    hitSurface: SurfaceName | null;
    intent: string;
  }): Promise<CloseResult> => {
    const owner = registry.state.exclusive;
    if (!owner) return orphanClose({ surface: "capsule", reason: intent.intent, token: intent.token });
    const { decision } = registry.dispatch({ event: "dismissIntent", ...intent });
    if (decision !== "closed-exclusive") return { status: "ignored", decision };
    const request = {
      surface: owner.surface,
      instanceSeq: owner.instanceSeq,
      reason: intent.intent,
      token: intent.token,
    };
    logClose("requested", request);
    const result = await serial(async (): Promise<CloseResult> => {
      if (registry.state.exclusive) return { status: "replaced", owner: registry.state.exclusive };
      const hidden = await hideGuarded().catch(
        (error: unknown) => (
          deps.degraded("[light-window-host] dismiss failed", { surface: owner.surface }, error), false
        ),
      );
      if (remembered?.instance.instanceSeq === owner.instanceSeq) remembered = null;
      if (hidden) await syncVisual(null);
      return hidden ? { status: "closed" } : { status: "failed" };
    });
    logClose("terminal", request, { status: result.status });
    return result;
  };

  // An owner replaced by a new instance of its own surface while shown
  // keeps the window's lifecycle.
  const carryLifecycle = (from: SurfaceInstance, to: SurfaceInstance) => {
    if (remembered?.instance.instanceSeq === from.instanceSeq && from.surface === to.surface)
      remembered = { instance: to, lifecycle: remembered.lifecycle };
  };

  return {
    readyReveal,
    revealAt,
    commitPreparedReveal,
    show,
    prepare,
    setGeometry,
    activate,
    animateGrowth,
    animatePosition,
    close,
    dismiss,
    carryLifecycle,
    syncVisual: (surface: SurfaceName | null) => serial(() => syncVisual(surface)),
    remembered: () => remembered,
    owns,
  };
}

export type LightWindowHost = ReturnType<typeof createLightWindowHost>;
