// Benchmark: one key/value store mutate sent from the main page of the real
// program (the page's IPC call, the native mutate and its durable write,
// the answer), beside its floor measured in the same run, interleaved:
// the durable replace of the same bytes in the same folder (write, fsync,
// rename, folder fsync) plus one small IPC round trip from the same page.
//
//   npm run bench:kv    (after scripts/build)
//
// It reports the medians and the median of the repetitions' own ratios (the
// mutate over the sum of its floor's two parts); it asserts nothing.
import { closeSync, fsyncSync, openSync, readFileSync, renameSync, writeSync } from "node:fs";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, it } from "vitest";
import { canRunProgram, startVelquist, type RunningProgram } from "../tests/e2e/velquistProgram";
import { median } from "./benchFigures";

let program: RunningProgram;
let storePath = "";
const storeFile = "local.json";
const warmupRuns = 10;
const measuredRuns = Number(process.env.VELQUIST_BENCH_RUNS ?? 200);
const samples = { mutate: [] as number[], replace: [] as number[], ipc: [] as number[] };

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
    const mutate = median(samples.mutate);
    const replace = median(samples.replace);
    const ipc = median(samples.ipc);
    const ratios = samples.mutate.map((value, i) => value / (samples.replace[i]! + samples.ipc[i]!));
    const bytes = readFileSync(storePath).length;
    console.log(
      `[bench] ${storeFile} ${bytes} B, median ms: mutate from the page ${mutate.toFixed(3)}, ` +
        `durable replace ${replace.toFixed(3)}, small IPC round trip ${ipc.toFixed(3)} (n=${samples.mutate.length}), ` +
        `median ratio ${median(ratios).toFixed(2)} of their sum`,
    );
    await program?.stop();
  });

  // Each page-side figure is the mean of a short batch timed inside the page.
  const batch = 5;
  let counter = 0;
  const mutateFromPage = () =>
    program.page.evaluate(
      async ({ fileName, first, count }) => {
        const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
        const started = performance.now();
        for (let i = 0; i < count; i += 1) {
          await bridge.invoke("client_kv_store_mutate", {
            fileName,
            entries: [{ key: "bench.counter", value: first + i }],
            deletedKeys: [],
          });
        }
        return (performance.now() - started) / count;
      },
      { fileName: storeFile, first: (counter += batch), count: batch },
    );

  const ipcFromPage = () =>
    program.page.evaluate(async (count) => {
      const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
      const started = performance.now();
      for (let i = 0; i < count; i += 1) await bridge.invoke("current_input_epoch", {});
      return (performance.now() - started) / count;
    }, batch);

  // The same bytes the store holds, replaced durably beside it.
  const durableReplace = () => {
    const text = readFileSync(storePath);
    const folder = dirname(storePath);
    const temporary = join(folder, ".bench-floor.json.tmp");
    const target = join(folder, "bench-floor.json");
    const started = performance.now();
    for (let i = 0; i < batch; i += 1) {
      const file = openSync(temporary, "w");
      writeSync(file, text);
      fsyncSync(file);
      closeSync(file);
      renameSync(temporary, target);
      const dir = openSync(folder, "r");
      fsyncSync(dir);
      closeSync(dir);
    }
    return (performance.now() - started) / batch;
  };

  it("measures the mutate and its floor, interleaved", async () => {
    for (let i = 0; i < warmupRuns; i += 1) {
      await mutateFromPage();
      await ipcFromPage();
      durableReplace();
    }
    for (let i = 0; i < measuredRuns / batch; i += 1) {
      samples.mutate.push(await mutateFromPage());
      samples.ipc.push(await ipcFromPage());
      samples.replace.push(durableReplace());
    }
  }, 300_000);
});
