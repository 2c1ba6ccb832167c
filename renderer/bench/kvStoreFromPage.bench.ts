// Benchmark: one key/value store mutate of one key sent from the main page
// of the real program (the page's IPC call, the native mutate and its
// durable write, the answer, the change event to every page that has the
// store open), beside its floor measured in the same run, interleaved: the
// durable replace of the same bytes in the same folder (write, fsync,
// rename, folder fsync) plus a plain page of the same browser POSTing the
// call's same bytes to a loopback server and reading an answer of the
// answer's size (plainPageFloor.ts). Beside them, for reference, the same
// value carried to native by a call that does nothing with it (the
// program's own IPC alone) and one small call.
// The key holds a text of each size in VELQUIST_BENCH_KV_VALUE_BYTES
// (comma-separated; 1 KiB, 100 KiB and 1 MiB when unset), one size after
// the other in the same program; every round's value is new.
//
//   npm run bench:kv    (after scripts/build; the store's folder is under
//                        TMPDIR, which should be a disk for these figures)
//   VELQUIST_BENCH_BEFORE=<an earlier build's velquist> npm run bench:kv
//
// Seven repetitions per size, each of rounds that take the parts in turn; it
// reports the medians and the median of the repetitions' own ratios (the
// mutate's median over the sum of its floor's two medians); it asserts
// nothing. With an earlier build named, both programs run side by side,
// their rounds in turn, each with its own floor in its own browser.
import { closeSync, fsyncSync, openSync, readFileSync, renameSync, writeSync } from "node:fs";
import { loadavg } from "node:os";
import { dirname, join } from "node:path";
import { afterAll, beforeAll, describe, it } from "vitest";
import { canRunProgram, isMainPageUrl, startVelquist, type RunningProgram } from "../tests/e2e/velquistProgram";
import { openBareDevtoolsPage, type BareDevtoolsPage } from "./bareDevtoolsPage";
import { inTurn, median } from "./benchFigures";
import { openPlainPageFloor, type PlainPageFloor } from "./plainPageFloor";

const storeFile = "local.json";
const warmupRounds = 10;
const repetitions = 7;
const roundsPerRepetition = Number(process.env.VELQUIST_BENCH_ROUNDS ?? 40);
const valueSizes = (process.env.VELQUIST_BENCH_KV_VALUE_BYTES ?? "1024,102400,1048576")
  .split(",")
  .map((size) => Number(size.trim()))
  .filter((size) => size > 0);
const before = process.env.VELQUIST_BENCH_BEFORE;

interface Figures {
  valueBytes: number;
  callBytes: number;
  answerBytes: number;
  fileBytes: number;
  load: string;
  // Per repetition: each part's median over its rounds, and their ratio.
  mutate: number[];
  replace: number[];
  plainPost: number[];
  ipc: number[];
  valueIpc: number[];
  ratio: number[];
}

interface Subject {
  label: string;
  program: RunningProgram;
  // The timed calls go through it, with Playwright let go (see bareDevtoolsPage.ts).
  page: BareDevtoolsPage;
  plain: PlainPageFloor;
  storePath: string;
  results: Figures[];
}
const subjects: Subject[] = [];

interface Bridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
}

async function started(label: string, programPath?: string): Promise<Subject> {
  const program = await startVelquist(`velquist-bench-kv-${label}-`, undefined, programPath ? { programPath } : {});
  await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 60_000 });
  const storePath = (await program.page.evaluate(
    (fileName) =>
      (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__.invoke(
        "get_client_store_file_path",
        { fileName },
      ),
    storeFile,
  )) as string;
  const page = await openBareDevtoolsPage(program.devtoolsPort, isMainPageUrl);
  await program.browser.close();
  const plain = await openPlainPageFloor(program.devtoolsPort);
  return { label, program, page, plain, storePath, results: [] };
}

describe.skipIf(!canRunProgram)("key/value mutate from the page", () => {
  beforeAll(async () => {
    subjects.push(await started("new"));
    if (before) subjects.push(await started("before", before));
  }, 240_000);

  afterAll(async () => {
    for (const subject of subjects) {
      for (const figures of subject.results) {
        console.log(
          `[bench] ${subject.label}: value ${figures.valueBytes} B (call ${figures.callBytes} B, answer ${figures.answerBytes} B), ` +
            `${storeFile} ${figures.fileBytes} B, load ${figures.load}, ` +
            `${repetitions} repetitions of ${roundsPerRepetition} rounds, ` +
            `median ms: mutate from the page ${median(figures.mutate).toFixed(3)}, ` +
            `durable replace ${median(figures.replace).toFixed(3)}, ` +
            `plain page's loopback POST of the same bytes ${median(figures.plainPost).toFixed(3)}; ` +
            `median of the repetitions' ratios ${median(figures.ratio).toFixed(2)} of their sum ` +
            `(each: ${figures.ratio.map((ratio) => ratio.toFixed(2)).join(" ")}); ` +
            `for reference, the value by the program's IPC alone ${median(figures.valueIpc).toFixed(3)}, ` +
            `a small call ${median(figures.ipc).toFixed(3)}`,
        );
      }
      subject.page.close();
      subject.plain.close();
      await subject.program.stop();
    }
  });

  // Each page-side figure is one call timed inside the page. The value is
  // made in the page, new each round: the round's number, then filler.
  let counter = 0;
  const mutateFromPage = (subject: Subject, valueBytes: number) =>
    subject.page.evaluate(
      async ({ fileName, round, valueBytes }) => {
        const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
        const head = `${round}:`;
        const value = head + "v".repeat(Math.max(0, valueBytes - head.length));
        const args = { fileName, entries: [{ key: "bench.value", value }], deletedKeys: [] };
        const started = performance.now();
        const answer = await bridge.invoke("client_kv_store_mutate", args);
        const elapsed = performance.now() - started;
        return { elapsed, callBytes: JSON.stringify(args).length, answerBytes: JSON.stringify(answer).length };
      },
      { fileName: storeFile, round: (counter += 1), valueBytes },
    );

  // The same call's bytes from a plain page, with an answer of the same size.
  const plainPost = (subject: Subject, valueBytes: number, answerBytes: number) =>
    subject.plain.page.evaluate(
      async ({ url, fileName, round, valueBytes, answerBytes }) => {
        const head = `${round}:`;
        const value = head + "v".repeat(Math.max(0, valueBytes - head.length));
        const args = { fileName, entries: [{ key: "bench.value", value }], deletedKeys: [] };
        // The call's text, made before the clock: writing it is the program's own road.
        const body = JSON.stringify({ id: round, cmd: "client_kv_store_mutate", payload: args });
        const started = performance.now();
        const reply = await fetch(`${url}?answer=${answerBytes}`, { method: "POST", body, cache: "no-store" });
        if ((await reply.text()).length !== answerBytes) throw new Error("a short answer");
        return performance.now() - started;
      },
      { url: subject.plain.carryUrl, fileName: storeFile, round: (counter += 1), valueBytes, answerBytes },
    );

  const ipcFromPage = (subject: Subject) =>
    subject.page.evaluate(async () => {
      const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
      const started = performance.now();
      await bridge.invoke("current_input_epoch", {});
      return performance.now() - started;
    });

  // The same value as an argument the command does not read.
  const valueIpcFromPage = (subject: Subject, valueBytes: number) =>
    subject.page.evaluate(
      async ({ round, valueBytes }) => {
        const bridge = (window as unknown as { __VELQUIST_INTERNALS__: Bridge }).__VELQUIST_INTERNALS__;
        const head = `${round}:`;
        const value = head + "v".repeat(Math.max(0, valueBytes - head.length));
        const started = performance.now();
        await bridge.invoke("current_input_epoch", { value });
        return performance.now() - started;
      },
      { round: (counter += 1), valueBytes },
    );

  // The same bytes the store holds, replaced durably beside it.
  const durableReplace = (subject: Subject) => {
    const text = readFileSync(subject.storePath);
    const folder = dirname(subject.storePath);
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
      const sizes = new Map<Subject, { callBytes: number; answerBytes: number }>();
      for (const subject of subjects) {
        for (let i = 0; i < warmupRounds; i += 1) {
          const { callBytes, answerBytes } = await mutateFromPage(subject, valueBytes);
          sizes.set(subject, { callBytes, answerBytes });
          await plainPost(subject, valueBytes, answerBytes);
          await ipcFromPage(subject);
          await valueIpcFromPage(subject, valueBytes);
          durableReplace(subject);
        }
      }
      const load = loadavg()
        .map((each) => each.toFixed(1))
        .join(" ");
      const all = subjects.map((subject) => ({
        subject,
        figures: {
          valueBytes,
          ...sizes.get(subject)!,
          fileBytes: readFileSync(subject.storePath).length,
          load,
          mutate: [],
          replace: [],
          plainPost: [],
          ipc: [],
          valueIpc: [],
          ratio: [],
        } as Figures,
      }));
      for (let repetition = 0; repetition < repetitions; repetition += 1) {
        const rounds = all.map(() => ({
          mutate: [] as number[],
          replace: [] as number[],
          plainPost: [] as number[],
          ipc: [] as number[],
          valueIpc: [] as number[],
        }));
        await inTurn(
          roundsPerRepetition,
          all.flatMap(({ subject, figures }, k) => [
            async () => rounds[k]!.mutate.push((await mutateFromPage(subject, valueBytes)).elapsed),
            async () => rounds[k]!.plainPost.push(await plainPost(subject, valueBytes, figures.answerBytes)),
            async () => rounds[k]!.replace.push(durableReplace(subject)),
            async () => rounds[k]!.ipc.push(await ipcFromPage(subject)),
            async () => rounds[k]!.valueIpc.push(await valueIpcFromPage(subject, valueBytes)),
          ]),
        );
        all.forEach(({ figures }, k) => {
          const round = rounds[k]!;
          figures.mutate.push(median(round.mutate));
          figures.replace.push(median(round.replace));
          figures.plainPost.push(median(round.plainPost));
          figures.ipc.push(median(round.ipc));
          figures.valueIpc.push(median(round.valueIpc));
          figures.ratio.push(median(round.mutate) / (median(round.replace) + median(round.plainPost)));
        });
      }
      for (const { subject, figures } of all) subject.results.push(figures);
    },
    600_000,
  );
});
