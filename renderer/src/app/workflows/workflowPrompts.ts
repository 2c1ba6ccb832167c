// What a running workflow asks the person: a node waits on its prompt until
// an answer is submitted, the prompt is cancelled or the run is stopped. The
// newest open prompt is the active one, the one a surface shows.
export interface WorkflowPromptRequest {
  readonly kind: "text" | "choice";
  // A text catalogue key.
  readonly messageKey: string;
  // For a choice: the ids the answer must be one of.
  readonly options?: readonly { readonly optionId: string; readonly labelKey: string }[];
  // For a text: what the answer box starts with.
  readonly initialText?: string;
}

export interface WorkflowPrompt extends WorkflowPromptRequest {
  readonly promptId: string;
  readonly runId: string;
  readonly workflowId: string;
  readonly nodeId: string;
  readonly openedAtMs: number;
}

export class WorkflowPromptCancelledError extends Error {
  constructor(readonly promptId: string) {
    super(`workflow prompt ${promptId} was cancelled`);
    this.name = "WorkflowPromptCancelledError";
  }
}

export const promptAnswerRefusedText = (promptId: string) => `workflow prompt ${promptId} does not take that answer`;

interface Open {
  readonly prompt: WorkflowPrompt;
  resolve(answer: string): void;
  reject(error: Error): void;
}

export class WorkflowPrompts {
  // In the order they opened.
  private readonly open: Open[] = [];
  private readonly endListeners = new Set<(promptId: string) => void>();

  constructor(
    private readonly newId: () => string,
    private readonly now: () => number,
  ) {}

  // Resolves with the answer; rejects with a cancel when the prompt or the run's signal ends it.
  ask(
    owner: { runId: string; workflowId: string; nodeId: string },
    request: WorkflowPromptRequest,
    signal: AbortSignal,
  ): Promise<string> {
    if (signal.aborted) return Promise.reject(new WorkflowPromptCancelledError("(not opened)"));
    const prompt: WorkflowPrompt = { ...request, ...owner, promptId: this.newId(), openedAtMs: this.now() };
    return new Promise<string>((resolve, reject) => {
      const onAbort = () => this.cancel(prompt.promptId);
      const done = () => {
        signal.removeEventListener("abort", onAbort);
        const at = this.open.findIndex((entry) => entry.prompt.promptId === prompt.promptId);
        if (at >= 0) this.open.splice(at, 1);
        for (const listener of [...this.endListeners]) listener(prompt.promptId);
      };
      this.open.push({
        prompt,
        resolve: (answer) => {
          done();
          resolve(answer);
        },
        reject: (error) => {
          done();
          reject(error);
        },
      });
      signal.addEventListener("abort", onAbort, { once: true });
    });
  }

  // Told of each prompt that ends: answered, cancelled or its run stopped.
  onEnd(listener: (promptId: string) => void): () => void {
    this.endListeners.add(listener);
    return () => this.endListeners.delete(listener);
  }

  byId(promptId: string): WorkflowPrompt | null {
    return this.open.find((entry) => entry.prompt.promptId === promptId)?.prompt ?? null;
  }

  active(): WorkflowPrompt | null {
    return this.open.at(-1)?.prompt ?? null;
  }

  // False when no such prompt is open; a choice outside its options is refused.
  submit(promptId: string, answer: unknown): boolean {
    const entry = this.open.find((candidate) => candidate.prompt.promptId === promptId);
    if (!entry) return false;
    const { prompt } = entry;
    const fits =
      typeof answer === "string" &&
      (prompt.kind === "text" || (prompt.options ?? []).some((option) => option.optionId === answer));
    if (!fits) throw new Error(promptAnswerRefusedText(promptId));
    entry.resolve(answer);
    return true;
  }

  cancel(promptId: string): boolean {
    const entry = this.open.find((candidate) => candidate.prompt.promptId === promptId);
    if (!entry) return false;
    entry.reject(new WorkflowPromptCancelledError(promptId));
    return true;
  }
}
