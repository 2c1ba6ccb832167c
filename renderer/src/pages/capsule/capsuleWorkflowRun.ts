// A workflow's button on the capsule: the main window's engine runs the
// workflow on the capsule's text (the bus command `workflow.run`), and the
// capsule's own window says what came of it.
import { commandBus } from "../../core/bus/windowBus";
import { t, tKey } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { settingsStore } from "../../core/stores";
import { startsFromScreen, userWorkflowsKey, userWorkflowsOf } from "../../shared/userWorkflows";
import { type NoticeTone, runWorkflowOnSelection } from "../../shared/workflowOnSelection";
import type { PageWorkflowAnswer } from "../../shared/workflowRunner";

const record = (value: unknown): Record<string, unknown> =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};

// The engine's answer as a page reads it.
export function answerOfRun(value: unknown): PageWorkflowAnswer {
  const answer = record(value);
  const runId = typeof answer.runId === "string" ? answer.runId : "";
  if (answer.status === "success") {
    const output = record(answer.output).value;
    return { status: "success", runId, text: typeof output === "string" ? output : "" };
  }
  if (answer.status === "cancelled") return { status: "cancelled", runId };
  if (answer.status === "busy") return { status: "busy" };
  return { status: "failure", runId, error: typeof answer.error === "string" ? answer.error : "" };
}

export async function runCapsuleWorkflow(
  workflowId: string,
  text: string,
  notify: (message: string, tone: NoticeTone) => Promise<unknown>,
): Promise<void> {
  const workflow = userWorkflowsOf(settingsStore.get(userWorkflowsKey)).find((entry) => entry.id === workflowId);
  const answer = await runWorkflowOnSelection(
    {
      readSelection: async () => text,
      labelOf: () => workflow?.label,
      startsFromScreen: () => workflow !== undefined && startsFromScreen(workflow),
      run: async (request) =>
        answerOfRun(
          await commandBus().execute(
            "workflow.run",
            {
              workflowId: request.workflowId,
              input: { type: "text", value: request.text },
              trigger: "capsule",
              origin: "direct",
            },
            { target: "main" },
          ),
        ),
      notify: async (message, tone) => void (await notify(message, tone)),
      t,
      tKey: (value) => tKey(value),
      degraded: (line, error) => log.degraded(line, error),
    },
    workflowId,
    "capsule",
  );
  // The main window's tracker counts it, as it counts a page's run.
  if (answer && answer.status !== "busy" && workflow)
    await commandBus()
      .execute(
        "analytics.track",
        {
          event: answer.status === "cancelled" ? "workflow_canceled" : "workflow_executed",
          props: { status: answer.status, step_count: workflow.steps.length, trigger: "capsule" },
        },
        { target: "main" },
      )
      .catch((error: unknown) => log.degraded("[workflow] a capsule run's usage event was not sent", error));
}
