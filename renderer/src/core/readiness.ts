import { invoke, reportPageStarted } from "./bridge";
import { markRendererInteractive, rendererIdentity } from "./identity";
import { timedStep } from "./startupTiming";
import type { WindowFlag } from "./route";

export type ReadinessState = "pending" | "interaction-ready" | "surface-ready" | "windows-foreground-failed";

export interface ReadinessCoordinator {
  state(): ReadinessState;
  reportSurfaceReady(): Promise<boolean>;
  // Runs task only once the surface is ready (or its foreground activation
  // was denied); tells whether it ran.
  startAfterInteractionReady(task: () => void): boolean;
  // Calls listener after every change of state.
  subscribe(listener: (state: ReadinessState) => void): () => void;
}

// The generation the native side accepted: {windowLabel, navigationGeneration}.
function acceptedGeneration(reply: unknown, reported: number): number {
  if (typeof reply === "number") return reply;
  const generation = (reply as { navigationGeneration?: unknown } | null)?.navigationGeneration;
  return typeof generation === "number" ? generation : reported;
}

const foregroundDeniedCode = "main_window_foreground_activation_denied";

function errorCode(error: unknown): string | undefined {
  if (error && typeof error === "object" && "code" in error) {
    const code = (error as { code: unknown }).code;
    return typeof code === "string" ? code : undefined;
  }
  return undefined;
}

// One-way per document: pending -> interaction-ready -> surface-ready. Calls
// share one attempt; a failed attempt clears it so a later call retries.
export function createReadinessCoordinator(
  windowFlag: WindowFlag,
  texts: { notificationTitle: string; notificationBody: string },
  log: (line: string, error: unknown) => void,
): ReadinessCoordinator {
  let state: ReadinessState = "pending";
  let attempt: Promise<boolean> | undefined;
  const listeners = new Set<(state: ReadinessState) => void>();
  function moveTo(next: ReadinessState): void {
    state = next;
    // The reports are answered: what the port left out of the start may follow.
    if (next === "surface-ready" || next === "windows-foreground-failed") reportPageStarted();
    for (const listener of listeners) listener(next);
  }

  async function remainingReports(generation: number): Promise<void> {
    const args = { navigationGeneration: generation };
    if (windowFlag === "translation" || windowFlag === "capsule" || windowFlag === "ocr") {
      await timedStep("window:secondary-ready", async () => {
        if (windowFlag === "translation" || windowFlag === "capsule") {
          await invoke("secondaryWindowInteractiveReady", args);
        }
        if (windowFlag === "translation" || windowFlag === "ocr") {
          await invoke("reportRuntimeProjectionReceiverReady", args);
        }
      });
    }
    if (windowFlag === "main") {
      await timedStep("window:main-ready", () => invoke("mainWindowReady", { ...texts }));
    }
  }

  let confirmedGeneration = 0;
  async function run(): Promise<boolean> {
    try {
      if (state === "pending") {
        const identity = await rendererIdentity();
        const reply = await timedStep("window:interactive-ready", () =>
          invoke<unknown>("reportWindowInteractiveReady", { navigationGeneration: identity.navigationGeneration }),
        );
        confirmedGeneration = acceptedGeneration(reply, identity.navigationGeneration);
        markRendererInteractive(confirmedGeneration);
        moveTo("interaction-ready");
      }
      if (state === "interaction-ready" || state === "windows-foreground-failed") {
        try {
          await remainingReports(confirmedGeneration);
        } catch (error) {
          if (errorCode(error) === foregroundDeniedCode) moveTo("windows-foreground-failed");
          throw error;
        }
        moveTo("surface-ready");
      }
      return true;
    } catch (error) {
      attempt = undefined;
      log("[window.bootstrap_interaction] ready report failed", error);
      return false;
    }
  }

  return {
    state: () => state,
    reportSurfaceReady() {
      attempt ??= run();
      return attempt;
    },
    startAfterInteractionReady(task) {
      if (state !== "surface-ready" && state !== "windows-foreground-failed") return false;
      task();
      return true;
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}
