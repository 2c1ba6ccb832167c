// What a deleted workflow leaves in other settings goes with it: its
// shortcut (released at once) and its mark on the capsule's bar, so a later
// workflow never inherits either.
import { capsuleHiddenKey, withCapsuleChoice } from "./capsuleWorkflows";
import { changeShortcutBinding, shortcutBindingsKey } from "./shortcutBindings";

export interface LeftoverSettings {
  get<T = unknown>(key: string): T | undefined;
  set(key: string, value: unknown): Promise<void>;
}

export async function dropWorkflowLeftovers(settings: LeftoverSettings, workflowId: string): Promise<void> {
  const bindings = settings.get<unknown>(shortcutBindingsKey);
  if (typeof bindings === "object" && bindings !== null && workflowId in bindings) {
    const change = changeShortcutBinding(bindings, [], workflowId, null);
    if (change.ok) await settings.set(shortcutBindingsKey, change.stored);
  }
  const hidden = settings.get<unknown>(capsuleHiddenKey);
  if (Array.isArray(hidden) && hidden.includes(workflowId))
    await settings.set(capsuleHiddenKey, withCapsuleChoice(hidden, workflowId, true));
}
