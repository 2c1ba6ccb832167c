// The person's workflows on the capsule's bar: each is shown there unless the
// setting `capsule.hiddenCapabilities` (a list of the ids the person hid)
// names it; the bar has room for the first few.
import type { UserWorkflow } from "./userWorkflows";

export const capsuleHiddenKey = "capsule.hiddenCapabilities";
export const maxCapsuleWorkflows = 3;
// A capsule item that runs one of them: the prefix and the workflow's id.
export const workflowItemPrefix = "workflow:";

export function hiddenOnCapsule(stored: unknown): ReadonlySet<string> {
  return new Set(Array.isArray(stored) ? stored.filter((entry): entry is string => typeof entry === "string") : []);
}

export function capsuleWorkflows(workflows: readonly UserWorkflow[], hidden: unknown): UserWorkflow[] {
  const off = hiddenOnCapsule(hidden);
  return workflows.filter((workflow) => !off.has(workflow.id)).slice(0, maxCapsuleWorkflows);
}

// The stored list with the workflow shown or hidden; the other entries stay.
export function withCapsuleChoice(stored: unknown, workflowId: string, shown: boolean): unknown[] {
  const entries: unknown[] = Array.isArray(stored) ? stored.filter((entry) => entry !== workflowId) : [];
  return shown ? entries : [...entries, workflowId];
}
