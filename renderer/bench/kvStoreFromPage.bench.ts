// Benchmark: one key/value store mutate sent from the main page of the real
// program (the page's IPC call, the native mutate and its durable write,
// the answer), beside its floor measured in the same run, interleaved:
// the durable replace of the same bytes in the same folder (write, fsync,
// rename, folder fsync) plus one small IPC round trip from the same page.
//
//   npm run bench:kv    (after scripts/build)
//
// Seven repetitions, each of rounds that take the three in turn; it reports
// the medians and the median of the repetitions' own ratios (the mutate's
// median over the sum of its floor's two medians); it asserts nothing.
import { closeSync, fsyncSync, openSync, readFileSync, renameSync, writeSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, it } from "vitest";
import { canRunProgram, startVelquist, type RunningProgram } from "../tests/e2e/velquistProgram";
import { median } from "./benchFigures";

let program: RunningProgram;
let storePath = "";
const storeFile = "local.json";
const warmupRounds = 10;
const repetitions = 7;
const roundsPerRepetition = Number(process.env.VELQUIST_BENCH_ROUNDS ?? 40);
// Per repetition: each part's median over its rounds, and their ratio.
const figures = { mutate: [] as number[], replace: [] as number[], ipc: [] as number[], ratio: [] as number[] };

interface Bridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
}

describe.skipIf(!canRunProgram)("key/value mutate from the page", () => {
  beforeAll(async () => {
    program = await startVelquist("velquist-bench-kv-");
    await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 60_000 });
    storePath = (await program.page.evaluate(
      (fileName) =>
        (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__.invoke(
          "get_client_store_file_path",
          { fileName },
        ),
      storeFile,
    )) as string;
  }, 120_000);

  afterAll(async () => {
    if (figures.ratio.length > 0) {
      const bytes = readFileSync(storePath).length;
      console.log(
        `[bench] ${storeFile} ${bytes} B, ${repetitions} repetitions of ${roundsPerRepetition} rounds, ` +
          `median ms: mutate from the page ${median(figures.mutate).toFixed(3)}, ` +
          `durable replace ${median(figures.replace).toFixed(3)}, small IPC round trip ${median(figures.ipc).toFixed(3)}; ` +
          `median of the repetitions' ratios ${median(figures.ratio).toFixed(2)} of their sum ` +
          `(each: ${figures.ratio.map((ratio) => ratio.toFixed(2)).join(" ")})`,
      );
    }
    await program?.stop();
  });

  // Each page-side figure is one call timed inside the page.
  let counter = 0;
  const mutateFromPage = () =>
    program.page.evaluate(
      async ({ fileName, value }) => {
        const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
        const started = performance.now();
        await bridge.invoke("client_kv_store_mutate", {
          fileName,
          entries: [{ key: "bench.counter", value }],
          deletedKeys: [],
        });
        return performance.now() - started;
      },
      { fileName: storeFile, value: (counter += 1) },
    );

  const ipcFromPage = () =>
    program.page.evaluate(async () => {
      const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
      const started = performance.now();
      await bridge.invoke("current_input_epoch", {});
      return performance.now() - started;
    });

  // The same bytes the store holds, replaced durably beside it.
  const durableReplace = () => {
    const text = readFileSync(storePath);
    const folder = dirname(storePath);
    const temporary = join(folder, ".bench-floor.json.tmp");
    const target = join(folder, "bench-floor.json");
    const started = performance.now();
    const file = openSync(temporary, "w");
    writeSync(file, text);
    fsyncSync(file);
    closeSync(file);
    renameSync(temporary, target);
    const dir = openSync(folder, "r");
    fsyncSync(dir);
    closeSync(dir);
    return performance.now() - started;
  };

  it("measures the mutate and its floor, interleaved", async () => {
    for (let i = 0; i < warmupRounds; i += 1) {
      await mutateFromPage();
      await ipcFromPage();
      durableReplace();
    }
    for (let repetition = 0; repetition < repetitions; repetition += 1) {
      const mutate: number[] = [];
      const ipc: number[] = [];
      const replace: number[] = [];
      for (let round = 0; round < roundsPerRepetition; round += 1) {
        // The order turns each round, so no part always follows the same one.
        const parts = [
          async () => mutate.push(await mutateFromPage()),
          async () => ipc.push(await ipcFromPage()),
          async () => replace.push(durableReplace()),
        ];
        for (let k = 0; k < parts.length; k += 1) await parts[(round + k) % parts.length]!();
      }
      figures.mutate.push(median(mutate));
      figures.ipc.push(median(ipc));
      figures.replace.push(median(replace));
      figures.ratio.push(median(mutate) / (median(replace) + median(ipc)));
    }
  }, 300_000);
});
