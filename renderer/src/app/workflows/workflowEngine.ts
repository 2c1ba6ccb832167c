// The workflow engine: a workflow is a list of step nodes, each run by an
// executable; a node's output is the next node's input, and the nodes share
// the run's workflow state. Each run leaves its history record (the run, and
// each step as it starts and ends) through the recorder it is given; a
// workflow with an admission key runs once at a time.
import type { ManagedImageHandle } from "../../core/managedImages";
import type { RecordedRun, WorkflowDefinitionRecord } from "../../history/workflowRunRecorder";
import { WorkflowAdmissions, type AdmissionAnswer } from "./workflowAdmission";
import {
  type WorkflowPrompt,
  WorkflowPromptCancelledError,
  type WorkflowPromptRequest,
  WorkflowPrompts,
} from "./workflowPrompts";

// An image value names where its picture came from ("screenshot").
export type WorkflowValue = { type: string; value: unknown; sourceKind?: string };

// The run's images: each registered one is given back when the run ends.
export interface ImageArtifactScope {
  register(handle: ManagedImageHandle): void;
}
export const imageArtifactScopeKey = "imageArtifactScope";

// Every run's state carries its scope; a state without one is a programming error.
export function imageArtifactScopeOf(state: ReadonlyMap<string, unknown>): ImageArtifactScope {
  const scope = state.get(imageArtifactScopeKey) as ImageArtifactScope | undefined;
  if (typeof scope?.register !== "function") throw new Error("the workflow run has no image artifact scope");
  return scope;
}
// "direct": started by the person (a shortcut), whose failures the nodes show themselves.
export type WorkflowOrigin = "direct" | "workflow";

export interface WorkflowNodeContext {
  readonly runId: string;
  readonly nodeId: string;
  // Where the step stands in the run, as its record names it.
  readonly stepPath: string;
  readonly params: Readonly<Record<string, unknown>>;
  readonly input: WorkflowValue | null;
  // Shared by the run's nodes: what one node found for those after it.
  readonly workflowState: Map<string, unknown>;
  readonly signal: AbortSignal;
  readonly origin: WorkflowOrigin;
  readonly diagnosticId: string;
  readonly cursorPosition?: { x: number; y: number };
  prompt(request: WorkflowPromptRequest): Promise<string>;
}

export type WorkflowNodeOutcome =
  { outcome: "output"; output: WorkflowValue } | { outcome: "cancelled"; reason: string };

export interface WorkflowExecutable {
  readonly id: string;
  // Stored with the step; the pages show their own catalogue's name for the program's executables.
  readonly label: string;
  // The parameters a step may record.
  readonly safeParamKeys: readonly string[];
  // The node's parameters with their defaults.
  effectiveParams(params: Readonly<Record<string, unknown>>): Record<string, unknown>;
  execute(context: WorkflowNodeContext): Promise<WorkflowNodeOutcome>;
  // The step's error text for a failure of this executable.
  errorText?(error: unknown): string;
}

export interface WorkflowStepNode {
  readonly nodeType: "step";
  readonly nodeId: string;
  readonly executableId: string;
  readonly params?: Readonly<Record<string, unknown>>;
}

export interface WorkflowDefinition extends WorkflowDefinitionRecord {
  readonly definition: Record<string, unknown> & { readonly nodes: readonly WorkflowStepNode[] };
  // Runs of workflows with one key are admitted one at a time.
  readonly admissionKey?: string;
}

export interface WorkflowRunRequest {
  readonly workflowId: string;
  readonly trigger?: string;
  readonly origin?: WorkflowOrigin;
  readonly input?: WorkflowValue;
  readonly diagnosticId?: string;
  readonly cursorPosition?: { x: number; y: number };
  // Workflow-state entries the run starts with (what its trigger already knows).
  readonly initialState?: Readonly<Record<string, unknown>>;
  // An admission the caller already holds; without it the run takes its own.
  readonly admissionId?: string;
  readonly signal?: AbortSignal;
  // The recorded run this one runs again.
  readonly rerunOfRunId?: string;
}

export type WorkflowRunAnswer =
  | { status: "success"; runId: string; output: WorkflowValue | null }
  | { status: "cancelled"; runId: string; reason: string }
  | { status: "failure"; runId: string; error: string }
  | { status: "busy"; workflowId: string; admissionKey: string };

export interface WorkflowTask {
  readonly runId: string;
  readonly workflowId: string;
  readonly workflowLabel: string;
  readonly status: "running" | "waiting_input";
  readonly startedAtMs: number;
  readonly presented: boolean;
}

export interface WorkflowEngineDeps {
  newId(): string;
  now(): number;
  // The run's history record; null runs it unrecorded (no client database).
  record(
    workflow: WorkflowDefinitionRecord,
    start: { trigger: string; input?: WorkflowValue; rerunOfRunId?: string },
  ): RecordedRun | null;
  // Gives a run's registered image back to the managed image store.
  releaseImage?(handle: ManagedImageHandle): Promise<unknown>;
  log: {
    step(line: string, fields?: Record<string, unknown>): void;
    degraded(line: string, fields?: Record<string, unknown>): void;
  };
}

export const unknownWorkflowText = (id: string) => `workflow_unknown: ${id}`;
export const admissionNotHeldText = (id: string) => `workflow_admission_not_held: ${id}`;
export const unknownExecutableText = (id: string) => `workflow_executable_unknown: ${id}`;
export const cancelledByCallerReason = "aborted";
export const promptCancelledReason = "prompt_cancelled";

const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));

interface ActiveRun {
  task: WorkflowTask;
}

export class WorkflowEngine {
  private readonly executables = new Map<string, WorkflowExecutable>();
  private readonly workflows = new Map<string, WorkflowDefinition>();
  private readonly active = new Map<string, ActiveRun>();
  readonly admissions: WorkflowAdmissions;
  readonly prompts: WorkflowPrompts;

  constructor(private readonly deps: WorkflowEngineDeps) {
    this.admissions = new WorkflowAdmissions(deps.newId, deps.now);
    this.prompts = new WorkflowPrompts(deps.newId, deps.now);
  }

  registerExecutable(executable: WorkflowExecutable): void {
    if (this.executables.has(executable.id)) throw new Error(`workflow executable registered twice: ${executable.id}`);
    this.executables.set(executable.id, executable);
  }

  // Every node's executable must be known first.
  registerWorkflow(workflow: WorkflowDefinition): void {
    if (this.workflows.has(workflow.workflowId)) throw new Error(`workflow registered twice: ${workflow.workflowId}`);
    for (const node of workflow.definition.nodes) {
      if (!this.executables.has(node.executableId)) throw new Error(unknownExecutableText(node.executableId));
    }
    this.workflows.set(workflow.workflowId, workflow);
  }

  // A run in progress keeps the definition it started with.
  unregisterWorkflow(workflowId: string): boolean {
    return this.workflows.delete(workflowId);
  }

  hasExecutable(executableId: string): boolean {
    return this.executables.has(executableId);
  }

  workflow(workflowId: string): WorkflowDefinition | undefined {
    return this.workflows.get(workflowId);
  }

  beginAdmission(workflowId: string): AdmissionAnswer {
    return this.admissions.begin(this.admissionKeyOf(workflowId));
  }

  finishAdmission(admissionId: string): boolean {
    return this.admissions.finish(admissionId);
  }

  tasks(): WorkflowTask[] {
    return [...this.active.values()].map((run) => run.task);
  }

  // False when the run is no longer active.
  markPresented(runId: string): boolean {
    const run = this.active.get(runId);
    if (!run) return false;
    run.task = { ...run.task, presented: true };
    return true;
  }

  activePrompt(): WorkflowPrompt | null {
    return this.prompts.active();
  }

  async run(request: WorkflowRunRequest): Promise<WorkflowRunAnswer> {
    const workflow = this.workflows.get(request.workflowId);
    if (!workflow) throw new Error(unknownWorkflowText(request.workflowId));
    const key = workflow.admissionKey;
    if (key === undefined) return this.execute(workflow, request);
    if (request.admissionId !== undefined) {
      if (!this.admissions.holds(request.admissionId, key)) throw new Error(admissionNotHeldText(request.admissionId));
      return this.execute(workflow, request);
    }
    const admission = this.admissions.begin(key);
    if (admission.status === "busy") {
      this.deps.log.step("[workflow] admission refused: another run holds it", {
        workflowId: workflow.workflowId,
        admissionKey: key,
        heldForMs: this.deps.now() - admission.heldSinceMs,
      });
      return { status: "busy", workflowId: workflow.workflowId, admissionKey: key };
    }
    try {
      return await this.execute(workflow, request);
    } finally {
      this.admissions.finish(admission.admissionId);
    }
  }

  private admissionKeyOf(workflowId: string): string {
    const workflow = this.workflows.get(workflowId);
    if (!workflow) throw new Error(unknownWorkflowText(workflowId));
    return workflow.admissionKey ?? workflowId;
  }

  private async execute(workflow: WorkflowDefinition, request: WorkflowRunRequest): Promise<WorkflowRunAnswer> {
    const trigger = request.trigger ?? "bus";
    const record = this.deps.record(workflow, {
      trigger,
      ...(request.input !== undefined ? { input: request.input } : {}),
      ...(request.rerunOfRunId !== undefined ? { rerunOfRunId: request.rerunOfRunId } : {}),
    });
    const runId = record?.runId ?? this.deps.newId();
    const controller = new AbortController();
    const onAbort = () => controller.abort();
    request.signal?.addEventListener("abort", onAbort, { once: true });
    if (request.signal?.aborted) controller.abort();
    const active: ActiveRun = {
      task: {
        runId,
        workflowId: workflow.workflowId,
        workflowLabel: workflow.workflowLabel,
        status: "running",
        startedAtMs: this.deps.now(),
        presented: false,
      },
    };
    this.active.set(runId, active);
    const workflowState = new Map<string, unknown>(Object.entries(request.initialState ?? {}));
    const images: ManagedImageHandle[] = [];
    workflowState.set(imageArtifactScopeKey, { register: (handle) => void images.push(handle) } as ImageArtifactScope);
    const diagnosticId = request.diagnosticId ?? runId;
    let carried: WorkflowValue | null = request.input ?? null;
    const cancelled = (reason: string): WorkflowRunAnswer => {
      void record?.end({ status: "cancelled", reason });
      return { status: "cancelled", runId, reason };
    };
    try {
      for (const [index, node] of workflow.definition.nodes.entries()) {
        if (controller.signal.aborted) return cancelled(cancelledByCallerReason);
        const executable = this.executables.get(node.executableId)!;
        const params = executable.effectiveParams(node.params ?? {});
        const step = record?.step({
          stepPath: String(index),
          sequence: index,
          nodeId: node.nodeId,
          executableId: executable.id,
          executableLabel: executable.label,
          ...(carried ? { input: carried } : {}),
          effectiveParams: params,
          safeParamKeys: executable.safeParamKeys,
        });
        let outcome: WorkflowNodeOutcome;
        try {
          outcome = await executable.execute({
            runId,
            nodeId: node.nodeId,
            stepPath: String(index),
            params,
            input: carried,
            workflowState,
            signal: controller.signal,
            origin: request.origin ?? "workflow",
            diagnosticId,
            ...(request.cursorPosition ? { cursorPosition: request.cursorPosition } : {}),
            prompt: (prompt) => this.ask(active, node.nodeId, prompt, controller.signal, record),
          });
        } catch (error) {
          if (error instanceof WorkflowPromptCancelledError || controller.signal.aborted) {
            step?.end({ status: "cancelled" });
            return cancelled(controller.signal.aborted ? cancelledByCallerReason : promptCancelledReason);
          }
          const text = executable.errorText?.(error) ?? messageOf(error);
          step?.end({ status: "failure", error: text });
          void record?.end({ status: "failure", error: text });
          return { status: "failure", runId, error: text };
        }
        if (outcome.outcome === "cancelled") {
          step?.end({ status: "cancelled" });
          return cancelled(outcome.reason);
        }
        step?.end({ status: "success", output: outcome.output });
        carried = outcome.output;
      }
      void record?.end({ status: "success", ...(carried ? { output: carried } : {}) });
      return { status: "success", runId, output: carried };
    } finally {
      request.signal?.removeEventListener("abort", onAbort);
      this.active.delete(runId);
      this.releaseImages(runId, images);
    }
  }

  // A failed release only logs: the run has ended either way.
  private releaseImages(runId: string, images: readonly ManagedImageHandle[]): void {
    const release = this.deps.releaseImage;
    if (!release) return;
    for (const image of images)
      void release(image).catch((error: unknown) =>
        this.deps.log.degraded("[workflow] a run's image was not given back", { runId, error: messageOf(error) }),
      );
  }

  // The run waits for the person while a prompt is open.
  private async ask(
    active: ActiveRun,
    nodeId: string,
    request: WorkflowPromptRequest,
    signal: AbortSignal,
    record: RecordedRun | null,
  ): Promise<string> {
    const { runId, workflowId } = active.task;
    active.task = { ...active.task, status: "waiting_input" };
    record?.status("waiting_input");
    try {
      return await this.prompts.ask({ runId, workflowId, nodeId }, request, signal);
    } finally {
      active.task = { ...active.task, status: "running" };
      record?.status("running");
    }
  }
}
