// The person's workflows on a workflow engine: a translate step's text from
// a translation engine's answer, the stored definitions registered as they
// are now, and a page's run of one of them on a text.
import { KindedError } from "../../core/failureKinds";
import { hasText } from "../../core/i18n/textCatalogue";
import { isManagedImageHandle } from "../../core/managedImages";
import { shownFailure } from "../../pages/translate/failureText";
import type { SourceFailure } from "../../translation/types";
import { log } from "../../core/log";
import {
  defaultServiceChoice,
  storedFormOf,
  unknownUserWorkflowText,
  userWorkflowPrefix,
  userWorkflowsOf,
} from "../../shared/userWorkflows";
import type { PageWorkflowAnswer, PageWorkflowRun } from "../../shared/workflowRunner";
import { blockText } from "../../translation/run/streamViews";
import type { EngineAnswer, EngineRequest } from "../../translation/run/translationEngine";
import { StepFailure, type TranslateStepRequest } from "./userStepExecutables";
import type { WorkflowDefinition, WorkflowEngine } from "./workflowEngine";

// A service's failure as the step keeps it: the program's own catalogue key
// as it is (shown in whatever language the person reads later), else the
// one line the Translate section would show; the raw answer is for the log.
function stepTextOf(failure: SourceFailure): string {
  const message = failure.message.trim();
  if (hasText(message)) return message;
  if (message === "" && !failure.details) return "workflows.run.noTranslation";
  return shownFailure(failure, false).summary;
}

export interface StepTranslation {
  translate(request: EngineRequest & { correlationId: string }): Promise<EngineAnswer>;
  cancel(correlationId: string): void;
  // The refKeys of a step's service choice now; the default set's when it names none.
  targets(service: string): { refKeys: string[]; oneAfterAnother: boolean };
  ready(): Promise<boolean>;
}

// The translation of the first service that gave one, in the run's order;
// else the first service's failure in its own words.
export async function translateForStep(deps: StepTranslation, request: TranslateStepRequest): Promise<string> {
  if (!(await deps.ready())) throw new KindedError("unavailable", "the extension runtime is not running");
  const { refKeys, oneAfterAnother } = deps.targets(request.service);
  if (refKeys.length === 0)
    throw new StepFailure(
      request.service === defaultServiceChoice ? "workflows.run.noServices" : "workflows.run.serviceGone",
    );
  const correlationId = crypto.randomUUID();
  const stop = () => deps.cancel(correlationId);
  request.signal.addEventListener("abort", stop, { once: true });
  try {
    const answer = await deps.translate({
      correlationId,
      text: request.text,
      sourceLang: null,
      targetLang: request.targetLang,
      capabilityInstanceRefKeys: refKeys,
      ...(request.service === defaultServiceChoice ? { defaultRouting: true } : {}),
      ...(oneAfterAnother ? { strategy: "fallback" as const } : {}),
      trigger: "workflow",
      eventTargets: [],
    });
    if (answer.kind === "cancelled") {
      if (request.signal.aborted) return "";
      throw new StepFailure("workflows.run.superseded");
    }
    const order = [answer.primarySourceId, ...answer.completionOrder, ...refKeys].filter(
      (id): id is string => typeof id === "string",
    );
    for (const id of new Set(order)) {
      const source = answer.sources[id];
      if (!source || (source.status !== "done" && source.status !== "partial")) continue;
      const text = source.results.map(blockText).join("").trim();
      if (text !== "") return text;
    }
    const failed = [...new Set(order)].map((id) => answer.sources[id]?.failure).find((failure) => failure);
    throw new StepFailure(failed ? stepTextOf(failed) : "workflows.run.noTranslation");
  } finally {
    request.signal.removeEventListener("abort", stop);
  }
}

// Registers the stored workflows as they are now, in place of those before.
export function userWorkflowSync(
  engine: WorkflowEngine,
  read: () => unknown,
  degraded: (line: string, fields: Record<string, unknown>) => void = (line, fields) => log.degraded(line, fields),
) {
  let registered: string[] = [];
  return () => {
    for (const id of registered) engine.unregisterWorkflow(id);
    registered = [];
    for (const workflow of userWorkflowsOf(read())) {
      const unknown = workflow.steps.find((step) => !engine.hasExecutable(step.executableId));
      if (unknown) {
        degraded("[workflow] a stored workflow has a step this program does not know", {
          workflowId: workflow.id,
          executableId: unknown.executableId,
        });
        continue;
      }
      engine.registerWorkflow({
        workflowId: workflow.id,
        workflowLabel: workflow.label,
        definition: storedFormOf(workflow) as WorkflowDefinition["definition"],
      });
      registered.push(workflow.id);
    }
  };
}

export interface WorkflowRunnerDeps {
  engine: () => WorkflowEngine;
  sync(): void;
  track(event: string, props: Record<string, unknown>): void;
}

// A page's or a shortcut's run: the person's text through one of their workflows.
export function userWorkflowRunner(deps: WorkflowRunnerDeps) {
  return async (request: PageWorkflowRun): Promise<PageWorkflowAnswer> => {
    deps.sync();
    const engine = deps.engine();
    const workflow = request.workflowId.startsWith(userWorkflowPrefix)
      ? engine.workflow(request.workflowId)
      : undefined;
    if (!workflow) throw new KindedError("bad-request", unknownUserWorkflowText(request.workflowId));
    const trigger = request.trigger ?? "manual";
    const answer = await engine.run({
      workflowId: request.workflowId,
      trigger,
      origin: "direct",
      input: { type: "text", value: request.text },
      ...(request.signal ? { signal: request.signal } : {}),
      ...(request.rerunOfRunId ? { rerunOfRunId: request.rerunOfRunId } : {}),
    });
    const stepCount = workflow.definition.nodes.length;
    if (answer.status === "busy") return { status: "busy" };
    deps.track(answer.status === "cancelled" ? "workflow_canceled" : "workflow_executed", {
      status: answer.status,
      step_count: stepCount,
      trigger,
    });
    if (answer.status === "success") {
      const value = answer.output?.value;
      if (answer.output?.type === "image" && isManagedImageHandle(value))
        return {
          status: "success",
          runId: answer.runId,
          text: "",
          image: { width: value.width, height: value.height },
        };
      return { status: "success", runId: answer.runId, text: typeof value === "string" ? value : "" };
    }
    if (answer.status === "cancelled") return { status: "cancelled", runId: answer.runId };
    return { status: "failure", runId: answer.runId, error: answer.error };
  };
}
