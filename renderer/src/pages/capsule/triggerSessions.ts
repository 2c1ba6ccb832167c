// Every capsule trigger ends exactly once, with where it ended and what the
// user got to see: the capsule, the main window instead, or nothing.

export type CapsuleOutcome = "shown" | "degraded" | "failed" | "skipped" | "superseded";
export type CapsuleStage = "renderer-routing" | "renderer-commit" | "native-reveal" | "content" | "main-fallback";
export type ContentStatus = "preparing" | "degraded" | "failed" | "ready";

export interface CapsuleTerminal {
  readonly diagnosticId: string;
  readonly outcome: CapsuleOutcome;
  readonly stage: CapsuleStage;
  readonly presentation: "capsule" | "main" | "none";
  readonly revealed: boolean;
  readonly reason?: string;
}

export interface TriggerSession {
  readonly diagnosticId: string;
  readonly generation: number;
  phase: "preparing" | "terminal";
  terminal: CapsuleTerminal | null;
  revealAcknowledged: boolean;
  contentStatus: ContentStatus;
}

export const notRevealed = (
  diagnosticId: string,
  outcome: CapsuleOutcome,
  stage: CapsuleStage,
  reason: string,
): CapsuleTerminal => ({
  diagnosticId,
  outcome,
  stage,
  presentation: "none",
  revealed: false,
  reason,
});

// After the native reveal: what the content's state makes of it.
export function revealedTerminal(diagnosticId: string, content: ContentStatus): CapsuleTerminal {
  if (content === "failed")
    return {
      diagnosticId,
      outcome: "failed",
      stage: "content",
      presentation: "capsule",
      revealed: true,
      reason: "content-failed",
    };
  if (content === "degraded")
    return {
      diagnosticId,
      outcome: "degraded",
      stage: "native-reveal",
      presentation: "capsule",
      revealed: true,
      reason: "content-degraded",
    };
  return { diagnosticId, outcome: "shown", stage: "native-reveal", presentation: "capsule", revealed: true };
}

export function hiddenBeforeTerminal(session: TriggerSession): CapsuleTerminal {
  const revealed = session.revealAcknowledged;
  return {
    diagnosticId: session.diagnosticId,
    outcome: "failed",
    stage: revealed ? "content" : "native-reveal",
    presentation: revealed ? "capsule" : "none",
    revealed,
    reason: "capsule-hidden-before-terminal",
  };
}

export function terminalLogLevel(outcome: CapsuleOutcome): "terminal-failure" | "expected-skip" | "terminal-result" {
  if (outcome === "failed") return "terminal-failure";
  if (outcome === "skipped" || outcome === "superseded") return "expected-skip";
  return "terminal-result";
}

export const terminalLogEvent = "[capsule.trigger.terminal]";

export function terminalLogFields(
  terminal: CapsuleTerminal,
  extra: Record<string, string | number> = {},
): Record<string, string | number | boolean> {
  return {
    diagnosticId: terminal.diagnosticId,
    operation: "capsule-trigger",
    outcome: terminal.outcome,
    stage: terminal.stage,
    presentation: terminal.presentation,
    revealed: terminal.revealed,
    ...(terminal.reason ? { reason: terminal.reason } : {}),
    ...extra,
  };
}

// One session per trigger, generations counted from 1; a session still
// preparing when the next trigger commits is superseded by it.
export function createTriggerSessions(report: (terminal: CapsuleTerminal) => void) {
  let current: TriggerSession | null = null;
  let generation = 0;

  const end = (session: TriggerSession, terminal: CapsuleTerminal): boolean => {
    if (session.phase === "terminal") return false;
    if (terminal.outcome === "shown" && !terminal.revealed)
      throw new Error("Capsule shown requires native reveal acknowledgement");
    session.phase = "terminal";
    session.terminal = terminal;
    report(terminal);
    return true;
  };

  return {
    get current() {
      return current;
    },
    start(diagnosticId: string): TriggerSession {
      if (current?.phase === "preparing")
        end(current, notRevealed(current.diagnosticId, "superseded", "renderer-routing", "newer-trigger"));
      generation += 1;
      current = {
        diagnosticId,
        generation,
        phase: "preparing",
        terminal: null,
        revealAcknowledged: false,
        contentStatus: "preparing",
      };
      return current;
    },
    end,
    // The native side showed the window: the content's state decides.
    acknowledgeReveal(session: TriggerSession): boolean {
      session.revealAcknowledged = true;
      if (session.contentStatus === "preparing") return false;
      return end(session, revealedTerminal(session.diagnosticId, session.contentStatus));
    },
    reportContent(diagnosticId: string, sessionGeneration: number, status: ContentStatus): boolean {
      const session = current;
      if (!session || session.diagnosticId !== diagnosticId || session.generation !== sessionGeneration) return false;
      session.contentStatus = status;
      if (!session.revealAcknowledged || status === "preparing") return false;
      return end(session, revealedTerminal(session.diagnosticId, status));
    },
    hidden(): boolean {
      if (current?.phase !== "preparing") return false;
      return end(current, hiddenBeforeTerminal(current));
    },
  };
}

export type TriggerSessions = ReturnType<typeof createTriggerSessions>;
