// A lookup the system kept from the text under the pointer: the capsule says
// what to allow, opens the system's settings for it, and "Try again" looks
// the same point up once more, marked as the retry (a retry refused again
// starts no new recovery). One task at a time: a newer press ends it.
import type { CursorLookupToken } from "../../shared/cursorLookupToken";
import { sameToken, tokenArgument } from "../../shared/cursorLookupToken";
import { type FeedbackNotice, permissionNotice } from "./cursorLookupPress";
import type { PermissionRecoveryTask } from "./cursorLookupWorkflow";
import { cursorLookupRecoveryCommand as permissionResolveCommand } from "../../pages/capsule/cursorLookupFeedback";

export type RecoveryAction = "accessibility_settings" | "screen_recording_settings" | "retry";
export type ResumeAnswer = "accepted" | "permission_blocked" | "non_permission_failure";

export interface RecoveryDeps {
  notify(notice: FeedbackNotice): void;
  // The system's settings page for a permission; answers whether it opened.
  openSettings(permission: "accessibility" | "screen_recording"): Promise<void>;
  // The press looked up again at its point, as the retry.
  lookUpAgain(at: { x: number; y: number }): Promise<unknown>;
  degraded(line: string, error?: unknown): void;
}

export const staleRecoveryText = "the cursor lookup's permission recovery is no longer current";
const unavailableCode = "cursor_text_unavailable";

// What came of the retry, from the trigger's answer {kind "lookup-executed", result}.
export function resumeAnswerOf(answer: unknown): ResumeAnswer {
  const trigger = (answer ?? {}) as Record<string, unknown>;
  const run = (trigger.kind === "lookup-executed" ? (trigger.result ?? {}) : {}) as Record<string, unknown>;
  if (run.status === "success") return "accepted";
  if (run.status === "cancelled" && run.reason === unavailableCode) return "permission_blocked";
  if (run.status === "failure" && typeof run.error === "string" && run.error.startsWith(`${unavailableCode}:`))
    return "permission_blocked";
  return "non_permission_failure";
}

export function createPermissionRecovery(deps: RecoveryDeps) {
  let task: PermissionRecoveryTask | null = null;
  const currentFor = (token: CursorLookupToken, taskKey: unknown): PermissionRecoveryTask => {
    // A task no longer current ends; a call naming another task leaves the current one be.
    if (task && !task.isCurrent()) task = null;
    if (!task || !sameToken(task.token, token) || task.instanceKey !== taskKey) throw new Error(staleRecoveryText);
    return task;
  };
  const show = (shown: PermissionRecoveryTask) =>
    deps.notify(permissionNotice(shown.token, shown.at, shown.recoveries, shown.instanceKey));
  return {
    get task() {
      return task;
    },
    start(started: PermissionRecoveryTask): void {
      task = started;
      show(started);
    },
    async act(
      args: unknown,
      command = permissionResolveCommand,
    ): Promise<{ action: RecoveryAction; answer?: ResumeAnswer }> {
      const value = (args ?? {}) as Record<string, unknown>;
      const action = value.action;
      if (action !== "accessibility_settings" && action !== "screen_recording_settings" && action !== "retry")
        throw new Error(`${command} requires an action of the permission notice`);
      const token = tokenArgument(value, command);
      if (action === "retry") {
        const running = currentFor(token, value.taskKey);
        task = null;
        return { action, answer: resumeAnswerOf(await deps.lookUpAgain(running.at)) };
      }
      // The settings open for any notice that offers them (a refused capture too).
      const running = task && sameToken(task.token, token) && task.isCurrent() ? task : null;
      try {
        await deps.openSettings(action === "accessibility_settings" ? "accessibility" : "screen_recording");
      } catch (error) {
        deps.degraded("[cursor-word] the system settings for the lookup's permission did not open", error);
        throw error;
      }
      // The task's notice stays offered, so the person can try again once allowed.
      if (running) show(running);
      return { action };
    },
    // {cursorLookupInteractionToken, taskKey}: the task ends when it is the one named; a task
    // already gone or replaced answers false.
    cancel(args: unknown): { cancelled: boolean } {
      const value = (args ?? {}) as Record<string, unknown>;
      const token = tokenArgument(value, "permission.cancelTask");
      if (!task || !sameToken(task.token, token) || task.instanceKey !== value.taskKey) return { cancelled: false };
      task = null;
      return { cancelled: true };
    },
    // {cursorLookupInteractionToken, taskKey}: the named task's notice shown once more (a window
    // that lost it asks again); a task no longer current is refused.
    present(args: unknown): { presented: true } {
      const value = (args ?? {}) as Record<string, unknown>;
      const token = tokenArgument(value, "permission.retryPresentation");
      if (!task || !sameToken(task.token, token) || task.instanceKey !== value.taskKey || !task.isCurrent())
        throw new Error(staleRecoveryText);
      show(task);
      return { presented: true };
    },
  };
}

export type PermissionRecovery = ReturnType<typeof createPermissionRecovery>;
