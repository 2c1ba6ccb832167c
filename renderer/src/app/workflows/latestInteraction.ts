// Lookup presses are taken in the order they come and the newest wins: a new
// press stops the running lookup, answers one still waiting as superseded at
// once, and runs once the running one has ended (its outline and record settled).
export const supersededAnswer = { status: "superseded" } as const;

type Superseded = typeof supersededAnswer;

export class LatestInteraction {
  private controller: AbortController | null = null;
  private running: Promise<unknown> = Promise.resolve();
  private waiting: ((answer: Superseded) => void) | null = null;

  run<T>(start: (signal: AbortSignal) => Promise<T>, callerSignal?: AbortSignal): Promise<T | Superseded> {
    this.waiting?.(supersededAnswer);
    this.controller?.abort();
    const controller = new AbortController();
    this.controller = controller;
    if (callerSignal) {
      if (callerSignal.aborted) controller.abort();
      else callerSignal.addEventListener("abort", () => controller.abort(), { once: true });
    }
    return new Promise<T | Superseded>((answer, fail) => {
      let settled = false;
      const supersede = (value: Superseded) => {
        if (settled) return;
        settled = true;
        answer(value);
      };
      this.waiting = supersede;
      void this.running.then(() => {
        if (settled) return;
        settled = true;
        if (this.waiting === supersede) this.waiting = null;
        const run = start(controller.signal);
        this.running = run.catch(() => undefined);
        run.then(answer, fail).finally(() => {
          if (this.controller === controller) this.controller = null;
        });
      });
    });
  }
}
