// The program's own workflows keep as many ended runs as the workflow
// history's setting allows: once a run's record has landed, the ended runs
// of its workflow beyond the limit go, a moment later and once for a burst
// of runs. Without a limit every run stays.
export interface WorkflowRunRetentionDeps {
  setting(): { policy: string; maxEntries: number };
  // Deletes the ended runs of the workflow beyond the newest `maxEntries`; answers how many went.
  cleanup(workflowId: string, maxEntries: number): Promise<number>;
  schedule(run: () => void, ms: number): void;
  onDeleted(): void;
  failed(error: unknown): void;
}

export const workflowRetentionDelayMs = 2000;

export function workflowRunRetention(deps: WorkflowRunRetentionDeps): { runEnded(workflowId: string): void } {
  const waiting = new Set<string>();
  const clean = async (workflowId: string) => {
    waiting.delete(workflowId);
    const { policy, maxEntries } = deps.setting();
    if (policy !== "limited") return;
    try {
      if ((await deps.cleanup(workflowId, maxEntries)) > 0) deps.onDeleted();
    } catch (error) {
      // The clean-up's failure is kept and tried again at the next start.
      deps.failed(error);
    }
  };
  return {
    runEnded(workflowId) {
      if (waiting.has(workflowId)) return;
      waiting.add(workflowId);
      deps.schedule(() => void clean(workflowId), workflowRetentionDelayMs);
    },
  };
}
