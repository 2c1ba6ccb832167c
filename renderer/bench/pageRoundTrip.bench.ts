// Benchmark: one round trip from the main window's page to native and back, a
// call native answers at once (a command it does not know, refused on the main
// thread; and `plugin:http|fetch_cancel` of no request, answered by the task
// runtime), against the same bytes carried by DevTools for a plain page of the
// same browser: a binding the page calls, answered by `Runtime.callFunctionOn`
// from the benchmark's own DevTools session. Beside them, the hop the extension
// sandbox makes three times before a translation's first text: a message to a
// dedicated worker of the plain page and its answer, of the sizes a capability
// call and its request to the page have (1.3 KB in, 0.5 KB back).
//
//   npx vitest run --config bench/vitest.bench.config.ts bench/pageRoundTrip.bench.ts
//   VELQUIST_BENCH_BEFORE=<an earlier build's velquist> ... (both programs in turn)
//
// The calls, the programs and the floor take turns, 20 calls a turn; it
// reports medians. It asserts nothing.
import { describe, it } from "vitest";
import { canRunProgram, startVelquist, type RunningProgram } from "../tests/e2e/velquistProgram";
import { median } from "./benchFigures";

const turns = 12;
const callsPerTurn = 20;

interface Timed {
  refused: number[];
  taskRuntime: number[];
}

// In the program's page: `count` calls of each kind, one after the other.
const programCalls = (program: RunningProgram, count: number) =>
  program.page.evaluate(async (count) => {
    const internals = (window as unknown as Record<string, { invoke(cmd: string, args: unknown): Promise<unknown> }>)
      .__VELQUIST_INTERNALS__!;
    const refused: number[] = [];
    const taskRuntime: number[] = [];
    let refusal = "";
    for (let i = 0; i < count; i += 1) {
      let started = performance.now();
      await internals.invoke("bench_unknown_command", { n: i }).catch((error: unknown) => (refusal = String(error)));
      refused.push(performance.now() - started);
      started = performance.now();
      await internals.invoke("plugin:http|fetch_cancel", { rid: 900_000 + i });
      taskRuntime.push(performance.now() - started);
    }
    return { refused, taskRuntime, refusal };
  }, count);

describe.skipIf(!canRunProgram)("page round trip", () => {
  it("times calls native answers at once against a plain page's DevTools round trip", async () => {
    const before = process.env.VELQUIST_BENCH_BEFORE;
    const programs = [{ label: "now", program: await startVelquist("velquist-bench-round-trip-now-") }];
    if (before) {
      programs.push({
        label: "before",
        program: await startVelquist("velquist-bench-round-trip-before-", undefined, { programPath: before }),
      });
    }
    try {
      for (const { program } of programs)
        await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 60_000 });
      const first = await programCalls(programs[0]!.program, 1);
      const plain = await programs[0]!.program.browser.contexts()[0]!.newPage();
      const session = await plain.context().newCDPSession(plain);
      await session.send("Runtime.enable");
      await session.send("Runtime.addBinding", { name: "benchPost" });
      // The answer the program gives to the refused call, in the form it sends it.
      const answer = JSON.stringify({ id: 1, ok: false, error: first.refusal });
      session.on("Runtime.bindingCalled", (event: { executionContextId: number }) => {
        void session.send("Runtime.callFunctionOn", {
          functionDeclaration: "(text) => globalThis.benchReceive(text)",
          executionContextId: event.executionContextId,
          arguments: [{ value: answer }],
        });
      });
      await plain.evaluate(() => {
        const source = "onmessage = (event) => postMessage({ answer: event.data.text.slice(0, 500) });";
        (globalThis as unknown as { benchWorker: Worker }).benchWorker = new Worker(
          URL.createObjectURL(new Blob([source], { type: "text/javascript" })),
        );
      });
      const timed: Timed[] = programs.map(() => ({ refused: [], taskRuntime: [] }));
      const floor: number[] = [];
      const workerHops: number[] = [];
      for (let turn = 0; turn < turns; turn += 1) {
        const record = turn > 0;
        for (const [k, { program }] of programs.entries()) {
          const ms = await programCalls(program, callsPerTurn);
          if (!record) continue;
          timed[k]!.refused.push(...ms.refused);
          timed[k]!.taskRuntime.push(...ms.taskRuntime);
        }
        const ms = await plain.evaluate(async (count) => {
          const out: number[] = [];
          const scope = globalThis as unknown as { benchReceive(text: string): void; benchPost(text: string): void };
          for (let i = 0; i < count; i += 1) {
            const started = performance.now();
            await new Promise<void>((resolve) => {
              scope.benchReceive = () => resolve();
              scope.benchPost(JSON.stringify({ id: i + 1, cmd: "bench_unknown_command", payload: { n: i } }));
            });
            out.push(performance.now() - started);
          }
          return out;
        }, callsPerTurn);
        if (record) floor.push(...ms);
        const hops = await plain.evaluate(async (count) => {
          const worker = (globalThis as unknown as { benchWorker: Worker }).benchWorker;
          const out: number[] = [];
          for (let i = 0; i < count; i += 1) {
            const text = `${i} `.padEnd(1300, "x");
            const started = performance.now();
            await new Promise<void>((resolve) => {
              worker.onmessage = () => resolve();
              worker.postMessage({ text });
            });
            out.push(performance.now() - started);
          }
          return out;
        }, callsPerTurn);
        if (record) workerHops.push(...hops);
      }
      for (const [k, { label }] of programs.entries()) {
        console.log(
          `[bench] ${label} (n=${timed[k]!.refused.length}): median ms refused call ${median(timed[k]!.refused).toFixed(2)}, ` +
            `fetch_cancel ${median(timed[k]!.taskRuntime).toFixed(2)}`,
        );
      }
      console.log(
        `[bench] plain page's DevTools round trip (n=${floor.length}): median ms ${median(floor).toFixed(2)}`,
      );
      console.log(`[bench] plain page's worker message and answer: median ms ${median(workerHops).toFixed(2)}`);
    } finally {
      for (const { program } of programs) await program.stop();
    }
  }, 300_000);
});
