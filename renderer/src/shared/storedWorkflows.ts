// The person's stored workflows as a component sees them: the list as it is
// now, after any window's latest write.
import { useMemo, useSyncExternalStore } from "react";
import { settingsStore } from "../core/stores";
import { type UserWorkflow, userWorkflowsKey, userWorkflowsOf } from "./userWorkflows";

// One setting as stored now, after any window's latest write.
export function useStoredSetting(key: string): unknown {
  return useSyncExternalStore(
    (changed) => settingsStore.subscribe(key, changed),
    () => settingsStore.get(key),
  );
}

export function useStoredWorkflows(): UserWorkflow[] {
  const stored = useStoredSetting(userWorkflowsKey);
  return useMemo(() => userWorkflowsOf(stored), [stored]);
}
