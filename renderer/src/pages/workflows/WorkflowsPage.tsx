import { WorkflowHistoryPage } from "./WorkflowHistoryPage";
import { WorkflowSettings } from "./WorkflowSettings";

// The Workflows section: the person's own workflows, then every run.
export default function WorkflowsPage() {
  return (
    <>
      <WorkflowSettings />
      <WorkflowHistoryPage />
    </>
  );
}
