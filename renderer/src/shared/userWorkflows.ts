// The person's own workflows, kept in the settings key `workflows.definitions`
// as a list of definitions: a name, an optional hint for the text a run
// starts from, and steps that run one after another on that text. A stored
// entry that is not such a definition is left out (and kept in the list, so
// that a newer program's entry is not lost by an older one's write).

export const userWorkflowPrefix = "user:";
export const userWorkflowsKey = "workflows.definitions";

// The steps a workflow is made of (the main window's engine runs them).
export const translateStepId = "app:text/translate";
export const copyStepId = "app:text/copy";
// The person checks (and may change) the text before the next step takes it.
export const askTextStepId = "app:text/ask";
// The text of a screen area the person selects (the step takes no text).
export const readScreenStepId = "app:ocr/captureText";
// A picture of a screen region the person selects (the step takes no text).
export const captureRegionStepId = "app:screenCapture/capture";
export const userStepIds = [translateStepId, askTextStepId, copyStepId, readScreenStepId, captureRegionStepId] as const;
export type UserStepId = (typeof userStepIds)[number];
// A run of a workflow whose first step takes the screen needs no text of its own.
export const startsFromScreen = (workflow: Pick<UserWorkflow, "steps">) =>
  workflow.steps[0]?.executableId === readScreenStepId || workflow.steps[0]?.executableId === captureRegionStepId;
export const isUserStepId = (id: string): id is UserStepId => (userStepIds as readonly string[]).includes(id);
// A translate step's service: the translation default set as it stands at the run.
export const defaultServiceChoice = "";
export const maxWorkflowLabelLength = 80;
export const maxWorkflowSteps = 20;

export interface UserWorkflowStep {
  readonly nodeId: string;
  readonly executableId: string;
  readonly params: Readonly<Record<string, unknown>>;
}

export interface UserWorkflow {
  readonly id: string;
  readonly label: string;
  readonly startInputHint: string;
  readonly steps: readonly UserWorkflowStep[];
  readonly createdAtMs: number;
  readonly updatedAtMs: number;
}

// What the editor hands over: the person's choices, before an id and times.
export interface UserWorkflowDraft {
  readonly label: string;
  readonly startInputHint: string;
  readonly steps: readonly Omit<UserWorkflowStep, "nodeId">[];
}

export type DraftProblem = "no-label" | "label-too-long" | "no-steps" | "too-many-steps" | "unknown-step";

type Record_ = Readonly<Record<string, unknown>>;
const isRecord = (value: unknown): value is Record_ =>
  typeof value === "object" && value !== null && !Array.isArray(value);

function stepOf(value: unknown): UserWorkflowStep | null {
  if (!isRecord(value) || value.nodeType !== "step") return null;
  const { nodeId, executableId, params } = value;
  if (typeof nodeId !== "string" || nodeId === "" || typeof executableId !== "string" || executableId === "")
    return null;
  if (params !== undefined && !isRecord(params)) return null;
  return { nodeId, executableId, params: params ?? {} };
}

// One stored entry as a workflow, or null when it is none.
export function userWorkflowOf(value: unknown): UserWorkflow | null {
  if (!isRecord(value)) return null;
  const { id, label, startInputHint, nodes, createdAtMs, updatedAtMs } = value;
  if (typeof id !== "string" || !id.startsWith(userWorkflowPrefix) || id.length === userWorkflowPrefix.length)
    return null;
  if (typeof label !== "string" || label.trim() === "") return null;
  if (!Array.isArray(nodes) || nodes.length === 0) return null;
  const steps = nodes.map(stepOf);
  if (steps.some((step) => step === null)) return null;
  const time = (ms: unknown) => (typeof ms === "number" && Number.isFinite(ms) ? ms : 0);
  return {
    id,
    label,
    startInputHint: typeof startInputHint === "string" ? startInputHint : "",
    steps: steps as UserWorkflowStep[],
    createdAtMs: time(createdAtMs),
    updatedAtMs: time(updatedAtMs),
  };
}

export function storedEntries(stored: unknown): unknown[] {
  return Array.isArray(stored) ? stored : [];
}

// The workflows of the stored list, in its order; one id counts once.
export function userWorkflowsOf(stored: unknown): UserWorkflow[] {
  const seen = new Set<string>();
  const out: UserWorkflow[] = [];
  for (const entry of storedEntries(stored)) {
    const workflow = userWorkflowOf(entry);
    if (!workflow || seen.has(workflow.id)) continue;
    seen.add(workflow.id);
    out.push(workflow);
  }
  return out;
}

// The stored form: the definition as the engine and the run history take it.
export function storedFormOf(workflow: UserWorkflow): Record<string, unknown> {
  return {
    id: workflow.id,
    label: workflow.label,
    startMode: "input",
    ...(workflow.startInputHint !== "" ? { startInputHint: workflow.startInputHint } : {}),
    nodes: workflow.steps.map((step) => ({
      nodeType: "step" as const,
      nodeId: step.nodeId,
      executableId: step.executableId,
      params: step.params,
    })),
    createdAtMs: workflow.createdAtMs,
    updatedAtMs: workflow.updatedAtMs,
  };
}

export function draftProblems(draft: UserWorkflowDraft, knownStep: (executableId: string) => boolean): DraftProblem[] {
  const problems: DraftProblem[] = [];
  const label = draft.label.trim();
  if (label === "") problems.push("no-label");
  if (label.length > maxWorkflowLabelLength) problems.push("label-too-long");
  if (draft.steps.length === 0) problems.push("no-steps");
  if (draft.steps.length > maxWorkflowSteps) problems.push("too-many-steps");
  if (draft.steps.some((step) => !knownStep(step.executableId))) problems.push("unknown-step");
  return problems;
}

export interface UserWorkflowStoreDeps {
  read(): unknown;
  write(entries: unknown[]): Promise<void>;
  newId(): string;
  now(): number;
  knownStep(executableId: string): boolean;
}

export class DraftRefusedError extends Error {
  constructor(readonly problems: DraftProblem[]) {
    super(`workflow_draft_refused: ${problems.join(", ")}`);
    this.name = "DraftRefusedError";
  }
}

export const unknownUserWorkflowText = (id: string) => `user_workflow_unknown: ${id}`;

const numbered = (steps: UserWorkflowDraft["steps"]): UserWorkflowStep[] =>
  steps.map((step, index) => ({ nodeId: `step-${index + 1}`, executableId: step.executableId, params: step.params }));

// Create, change and delete one entry of the list; the others stay as stored.
export function userWorkflowStore(deps: UserWorkflowStoreDeps) {
  const check = (draft: UserWorkflowDraft) => {
    const problems = draftProblems(draft, deps.knownStep);
    if (problems.length > 0) throw new DraftRefusedError(problems);
  };
  const indexOf = (entries: unknown[], id: string) =>
    entries.findIndex((entry) => isRecord(entry) && entry.id === id && userWorkflowOf(entry) !== null);
  return {
    list: (): UserWorkflow[] => userWorkflowsOf(deps.read()),
    async create(draft: UserWorkflowDraft): Promise<UserWorkflow> {
      check(draft);
      const now = deps.now();
      const workflow: UserWorkflow = {
        id: `${userWorkflowPrefix}${deps.newId()}`,
        label: draft.label.trim(),
        startInputHint: draft.startInputHint.trim(),
        steps: numbered(draft.steps),
        createdAtMs: now,
        updatedAtMs: now,
      };
      await deps.write([...storedEntries(deps.read()), storedFormOf(workflow)]);
      return workflow;
    },
    async update(id: string, draft: UserWorkflowDraft): Promise<UserWorkflow> {
      check(draft);
      const entries = [...storedEntries(deps.read())];
      const at = indexOf(entries, id);
      if (at < 0) throw new Error(unknownUserWorkflowText(id));
      const before = userWorkflowOf(entries[at])!;
      const workflow: UserWorkflow = {
        ...before,
        label: draft.label.trim(),
        startInputHint: draft.startInputHint.trim(),
        steps: numbered(draft.steps),
        updatedAtMs: deps.now(),
      };
      entries[at] = storedFormOf(workflow);
      await deps.write(entries);
      return workflow;
    },
    // False when there was no such workflow.
    async remove(id: string): Promise<boolean> {
      const entries = storedEntries(deps.read());
      const at = indexOf(entries, id);
      if (at < 0) return false;
      await deps.write(entries.filter((_, index) => index !== at));
      return true;
    },
  };
}

export type UserWorkflowStore = ReturnType<typeof userWorkflowStore>;
