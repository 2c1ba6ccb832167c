// The person's stored workflows as a component sees them: the list as it is
// now, after any window's latest write.
import { useMemo, useSyncExternalStore } from "react";
import { settingsStore } from "../../core/stores";
import { type UserWorkflow, userWorkflowsKey, userWorkflowsOf } from "../../shared/userWorkflows";

export function useStoredWorkflows(): UserWorkflow[] {
  const stored = useSyncExternalStore(
    (changed) => settingsStore.subscribe(userWorkflowsKey, changed),
    () => settingsStore.get(userWorkflowsKey),
  );
  return useMemo(() => userWorkflowsOf(stored), [stored]);
}
