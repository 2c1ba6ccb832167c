// Benchmark: one key/value store mutate of one key sent from the main page
// of the real program (the page's IPC call, the native mutate and its
// durable write, the answer, the change event to every page that has the
// store open), beside its floor measured in the same run, interleaved: the
// durable replace of the same bytes in the same folder (write, fsync,
// rename, folder fsync) plus one small IPC round trip from the same page.
// Beside them, for reference, the same value carried to native by a call
// that does nothing with it: what the IPC alone costs a value of that size.
// The key holds a text of each size in VELQUIST_BENCH_KV_VALUE_BYTES
// (comma-separated; 1 KiB, 100 KiB and 1 MiB when unset), one size after
// the other in the same program.
//
//   npm run bench:kv    (after scripts/build; the store's folder is under
//                        TMPDIR, which should be a disk for these figures)
//
// Seven repetitions per size, each of rounds that take the three in turn; it
// reports the medians and the median of the repetitions' own ratios (the
// mutate's median over the sum of its floor's two medians, and over the
// durable replace plus the value's IPC); it asserts nothing.
import { closeSync, fsyncSync, openSync, readFileSync, renameSync, writeSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, it } from "vitest";
import { canRunProgram, isMainPageUrl, startVelquist, type RunningProgram } from "../tests/e2e/velquistProgram";
import { openBareDevtoolsPage, type BareDevtoolsPage } from "./bareDevtoolsPage";
import { inTurn, median } from "./benchFigures";

let program: RunningProgram;
// The timed calls go through it, with Playwright let go (see bareDevtoolsPage.ts).
let page: BareDevtoolsPage | undefined;
let storePath = "";
const storeFile = "local.json";
const warmupRounds = 10;
const repetitions = 7;
const roundsPerRepetition = Number(process.env.VELQUIST_BENCH_ROUNDS ?? 40);
const valueSizes = (process.env.VELQUIST_BENCH_KV_VALUE_BYTES ?? "1024,102400,1048576")
  .split(",")
  .map((size) => Number(size.trim()))
  .filter((size) => size > 0);
interface Figures {
  valueBytes: number;
  fileBytes: number;
  load: string;
  // Per repetition: each part's median over its rounds, and their ratio.
  mutate: number[];
  replace: number[];
  ipc: number[];
  valueIpc: number[];
  ratio: number[];
  ratioToValueIpc: number[];
}
const results: Figures[] = [];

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
    page = await openBareDevtoolsPage(program.devtoolsPort, isMainPageUrl);
    await program.browser.close();
  }, 120_000);

  afterAll(async () => {
    for (const figures of results) {
      console.log(
        `[bench] value ${figures.valueBytes} B, ${storeFile} ${figures.fileBytes} B, load ${figures.load}, ` +
          `${repetitions} repetitions of ${roundsPerRepetition} rounds, ` +
          `median ms: mutate from the page ${median(figures.mutate).toFixed(3)}, ` +
          `durable replace ${median(figures.replace).toFixed(3)}, small IPC round trip ${median(figures.ipc).toFixed(3)}; ` +
          `median of the repetitions' ratios ${median(figures.ratio).toFixed(2)} of their sum ` +
          `(each: ${figures.ratio.map((ratio) => ratio.toFixed(2)).join(" ")}); ` +
          `for reference, the value's IPC alone ${median(figures.valueIpc).toFixed(3)}, ` +
          `ratio to the durable replace plus it ${median(figures.ratioToValueIpc).toFixed(2)}`,
      );
    }
    page?.close();
    await program?.stop();
  });

  // Each page-side figure is one call timed inside the page. The value is
  // made in the page, new each round: the round's number, then filler.
  let counter = 0;
  const mutateFromPage = (valueBytes: number) =>
    page!.evaluate(
      async ({ fileName, round, valueBytes }) => {
        const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
        const head = `${round}:`;
        const value = head + "v".repeat(Math.max(0, valueBytes - head.length));
        const started = performance.now();
        await bridge.invoke("client_kv_store_mutate", {
          fileName,
          entries: [{ key: "bench.value", value }],
          deletedKeys: [],
        });
        return performance.now() - started;
      },
      { fileName: storeFile, round: (counter += 1), valueBytes },
    );

  const ipcFromPage = () =>
    page!.evaluate(async () => {
      const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
      const started = performance.now();
      await bridge.invoke("current_input_epoch", {});
      return performance.now() - started;
    });

  // The same value as an argument the command does not read.
  const valueIpcFromPage = (valueBytes: number) =>
    page!.evaluate(
      async ({ round, valueBytes }) => {
        const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
        const head = `${round}:`;
        const value = head + "v".repeat(Math.max(0, valueBytes - head.length));
        const started = performance.now();
        await bridge.invoke("current_input_epoch", { value });
        return performance.now() - started;
      },
      { round: counter, valueBytes },
    );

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

  it.each(valueSizes)(
    "measures the mutate of a %i B value and its floor, interleaved",
    async (valueBytes) => {
      for (let i = 0; i < warmupRounds; i += 1) {
        await mutateFromPage(valueBytes);
        await ipcFromPage();
        await valueIpcFromPage(valueBytes);
        durableReplace();
      }
      const figures: Figures = {
        valueBytes,
        fileBytes: readFileSync(storePath).length,
        load: loadavg()
          .map((load) => load.toFixed(1))
          .join(" "),
        mutate: [],
        replace: [],
        ipc: [],
        valueIpc: [],
        ratio: [],
        ratioToValueIpc: [],
      };
      for (let repetition = 0; repetition < repetitions; repetition += 1) {
        const mutate: number[] = [];
        const ipc: number[] = [];
        const replace: number[] = [];
        const valueIpc: number[] = [];
        await inTurn(roundsPerRepetition, [
          async () => mutate.push(await mutateFromPage(valueBytes)),
          async () => ipc.push(await ipcFromPage()),
          async () => replace.push(durableReplace()),
          async () => valueIpc.push(await valueIpcFromPage(valueBytes)),
        ]);
        figures.mutate.push(median(mutate));
        figures.ipc.push(median(ipc));
        figures.replace.push(median(replace));
        figures.valueIpc.push(median(valueIpc));
        figures.ratio.push(median(mutate) / (median(replace) + median(ipc)));
        figures.ratioToValueIpc.push(median(mutate) / (median(replace) + median(valueIpc)));
      }
      results.push(figures);
    },
    300_000,
  );
});
