// How a page runs one of the person's workflows on a text: the main window's
// start-up installs the runner on its workflow engine; a window without one
// learns that the engine is not there.
import { KindedError } from "../core/failureKinds";

export interface PageWorkflowRun {
  readonly workflowId: string;
  readonly text: string;
  readonly signal?: AbortSignal;
  // The recorded run this one runs again.
  readonly rerunOfRunId?: string;
  // What started it: a page's "Run" ("manual", the default), the workflow's shortcut or its capsule button.
  readonly trigger?: "manual" | "shortcut" | "capsule";
}

export type PageWorkflowAnswer =
  // A run that ends on a picture gives its size; the picture went back with the run.
  | { status: "success"; runId: string; text: string; image?: { width: number; height: number } }
  | { status: "cancelled"; runId: string }
  // The step's error: a catalogue key or a service's own words.
  | { status: "failure"; runId: string; error: string }
  | { status: "busy" };

export type WorkflowRunner = (request: PageWorkflowRun) => Promise<PageWorkflowAnswer>;

let installed: WorkflowRunner | undefined;

export function installWorkflowRunner(runner: WorkflowRunner): void {
  installed = runner;
}

export const noWorkflowEngineText = "the workflow engine is not running in this window";

export function runWorkflowFromPage(request: PageWorkflowRun): Promise<PageWorkflowAnswer> {
  if (!installed) return Promise.reject(new KindedError("unavailable", noWorkflowEngineText));
  return installed(request);
}
