import type { RecordedRun } from "../../src/history/workflowRunRecorder";

// The recorded run with each end's write also kept in `landed`, so a test can
// wait for every record to land before it reads the database.
export function keepingRunEnds(recorded: RecordedRun, landed: Array<Promise<void>>): RecordedRun {
  return {
    ...recorded,
    step: (step) => recorded.step(step),
    status: (status) => recorded.status(status),
    end: (ending) => {
      const written = recorded.end(ending);
      landed.push(written);
      return written;
    },
  };
}
