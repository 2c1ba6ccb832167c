// Benchmark: one translation capability run from the main window's Translate
// section (pipeline, runtime manager, sandbox VM, host HTTP service, the
// shell's native HTTP client) to a loopback OpenAI-compatible fake and back,
// against a direct streamed fetch of the same answer from a plain page of the
// same browser (the application page's policy allows no loopback fetch).
//
//   npm run bench:translate    (after scripts/build)
//   VELQUIST_BENCH_BEFORE=<an earlier build's velquist> npm run bench:translate
//
// Every round translates a text not seen before, as a person does: nothing of
// the round (its language detection, its history rows) is warm from an earlier
// one. With an earlier build named, both programs run side by side, each with
// its own floor: a plain page of its own browser (with one floor for both, the
// program whose browser did not hold the plain page read some 1.5 times slower
// with the same build on both sides). The runs and the fetches take turns, so
// all see the same machine; it reports the medians of each and the median of
// the rounds' own ratios to their fetch, for the first translated text on the
// page and for the run's end. It asserts nothing.
import { afterAll, beforeAll, describe, it } from "vitest";
import type { Page } from "playwright-core";
import { startFakeOpenAi, type FakeOpenAi } from "../tests/e2e/fakeOpenAi";
import { canRunProgram, startVelquist, type RunningProgram } from "../tests/e2e/velquistProgram";
import { inTurn, median, p90 } from "./benchFigures";

interface Measured {
  label: string;
  program: RunningProgram;
  firstText: number[];
  done: number[];
  // The fetch of the same round from a plain page of this program's browser.
  floor: number[];
  plain: Page;
}

let fake: FakeOpenAi;
const measured: Measured[] = [];
const warmupRuns = 5;
const measuredRuns = Number(process.env.VELQUIST_BENCH_RUNS ?? 50);
const before = process.env.VELQUIST_BENCH_BEFORE;

const subjects = ["The river", "A quiet garden", "Our neighbour", "That old bridge", "Every winter morning"];
const verbs = ["remembers", "carries", "hides", "follows", "outlasts"];
// A new sentence each round: round n never repeats an earlier one.
const textOf = (round: number) =>
  `${subjects[round % subjects.length]} ${verbs[Math.floor(round / subjects.length) % verbs.length]} ` +
  `${round + 2} small boats before sunset.`;

async function configured(label: string, programPath?: string): Promise<Measured> {
  const program = await startVelquist(
    `velquist-bench-translate-${label}-`,
    undefined,
    programPath ? { programPath } : {},
  );
  const page = program.page;
  await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 60_000 });
  await page.click('nav [data-section="translate"]');
  const settings = page.locator('form[aria-label="LLM translator settings"]');
  await settings.locator('select[name="provider"]').selectOption("openai-compatible");
  await settings.locator('input[name="apiBase"]').fill(fake.baseUrl);
  await settings.locator('input[name="apiKey"]').fill("sk-test-key");
  await settings.locator('input[name="model"]').fill("fake-model");
  await settings.locator('button[type="submit"]').click();
  await page.waitForSelector('[data-field="settings-note"]:text("Saved.")', { timeout: 60_000 });
  await page.waitForSelector('select[name="service"] option:text("LLM translator")', { state: "attached" });
  // The first start lists keyless services too; the run uses the loopback model.
  await page.locator('select[name="service"]').selectOption({ label: "LLM translator" });
  const plain = await program.browser.contexts()[0]!.newPage();
  return { label, program, firstText: [], done: [], floor: [], plain };
}

// A person's pause between the last key and the click on Translate. Clicked at
// once after the text is filled, an idle task of the page (2-6 ms of style and
// layout of the whole document) fell after the click in 4 of 20 traced rounds;
// after this pause, in none.
const typedToClickMs = 300;

// Milliseconds from the click to the first translated text and to the run's end.
async function capabilityRun(program: RunningProgram, text: string) {
  // The person has typed the text before the click.
  await program.page.locator('textarea[name="text"]').fill(text);
  await new Promise((resolve) => setTimeout(resolve, typedToClickMs));
  return program.page.evaluate(
    () =>
      new Promise<{ firstText: number; done: number }>((resolve, reject) => {
        const outputSelector = 'output[data-field="translation"]';
        const button = document.querySelector<HTMLButtonElement>('button[data-action="translate"]');
        if (!document.querySelector(outputSelector) || !button)
          return reject(new Error("the Translate section is not shown"));
        let sawLoading = false;
        let firstText: number | undefined;
        // Set at the click: the observer's own setting up is the benchmark's.
        let started = 0;
        // Each run renders a new output element, and a fast run can go to
        // "loading" and on before the observer runs once: the records' old
        // values still show the pass.
        const observer = new MutationObserver((records) => {
          const output = document.querySelector(outputSelector);
          const status = output?.getAttribute("data-status");
          if (status === "loading" || records.some((record) => record.oldValue === "loading")) sawLoading = true;
          if (sawLoading && firstText === undefined && output?.textContent) firstText = performance.now() - started;
          if (sawLoading && (status === "done" || status === "error")) {
            observer.disconnect();
            const done = performance.now() - started;
            if (status === "error") reject(new Error("the run failed"));
            else resolve({ firstText: firstText ?? done, done });
          }
        });
        observer.observe(document.body, {
          subtree: true,
          childList: true,
          characterData: true,
          attributes: true,
          attributeOldValue: true,
          attributeFilter: ["data-status"],
        });
        started = performance.now();
        button.click();
      }),
  );
}

const directFetch = (plain: Page, text: string) =>
  plain.evaluate(
    async ({ url, text }) => {
      const started = performance.now();
      const response = await fetch(url, {
        method: "POST",
        headers: { "content-type": "application/json", authorization: "Bearer sk-test-key" },
        body: JSON.stringify({ model: "fake-model", stream: true, messages: [{ role: "user", content: text }] }),
      });
      const reader = response.body!.getReader();
      for (;;) if ((await reader.read()).done) break;
      return performance.now() - started;
    },
    { url: `${fake.baseUrl}/chat/completions`, text },
  );

describe.skipIf(!canRunProgram)("translation round trip", () => {
  beforeAll(async () => {
    fake = await startFakeOpenAi();
    measured.push(await configured("now"));
    if (before) measured.push(await configured("before", before));
  }, 180_000);

  afterAll(async () => {
    for (const one of measured) {
      const ratios = (values: number[]) => values.map((value, i) => value / one.floor[i]!);
      console.log(
        `[bench] ${one.label} (n=${one.floor.length}): median in-page ms first text ${median(one.firstText).toFixed(2)}, ` +
          `run ${median(one.done).toFixed(2)}, direct fetch ${median(one.floor).toFixed(2)}; p90 first text ` +
          `${p90(one.firstText).toFixed(2)}; median ratio first text ${median(ratios(one.firstText)).toFixed(2)}, ` +
          `run ${median(ratios(one.done)).toFixed(2)}`,
      );
    }
    // The two programs ran each round side by side: their own ratio, round by
    // round, does not move with the machine as each one's ratio to its floor does.
    const [now, earlier] = measured;
    if (now && earlier) {
      const sideBySide = (of: (one: Measured) => number[]) =>
        median(of(now).map((value, i) => value / of(earlier)[i]!)).toFixed(3);
      console.log(
        `[bench] ${now.label} / ${earlier.label}, the rounds' own ratios: first text ` +
          `${sideBySide((one) => one.firstText)}, run ${sideBySide((one) => one.done)}`,
      );
    }
    for (const one of measured) await one.program.stop();
    await fake?.close();
  });

  // VELQUIST_BENCH_TRACE=<file> records a trace of the page's and its workers'
  // CPU (sampled) over some capability runs, before the measured ones:
  // VELQUIST_BENCH_TRACE_ROUNDS of them (20 unless told). With
  // VELQUIST_BENCH_TRACE_SAMPLED=0 it leaves the sampler out, so that each
  // task's thread time is its own; VELQUIST_BENCH_TRACE_CATEGORIES adds
  // categories (comma-separated, e.g. the compilers' "v8,v8.wasm").
  const tracePath = process.env.VELQUIST_BENCH_TRACE;
  const traceRounds = Number(process.env.VELQUIST_BENCH_TRACE_ROUNDS ?? 20);
  const traceSampled = process.env.VELQUIST_BENCH_TRACE_SAMPLED !== "0";
  const traceCategories = (process.env.VELQUIST_BENCH_TRACE_CATEGORIES ?? "").split(",").filter(Boolean);
  it.runIf(tracePath)(
    "records a trace of capability runs",
    async () => {
      const program = measured[0]!.program;
      await program.browser.startTracing(program.page, {
        path: tracePath,
        categories: [
          ...(traceSampled ? ["disabled-by-default-v8.cpu_profiler", "v8.execute"] : []),
          "toplevel",
          "devtools.timeline",
          "blink.user_timing",
          ...traceCategories,
        ],
      });
      for (let i = 0; i < traceRounds; i += 1) await capabilityRun(program, textOf(100_000 + i));
      await program.browser.stopTracing();
    },
    300_000 + traceRounds * 2_000,
  );

  it("measures the programs and the fetch, interleaved", async () => {
    let round = 0;
    const parts = (record: boolean) => {
      const text = textOf(round);
      round += 1;
      // Each program's browser has its own floor: the browsers need not run alike.
      const parts = measured.flatMap((one) => [
        async () => {
          const ms = await capabilityRun(one.program, text);
          if (!record) return;
          one.firstText.push(ms.firstText);
          one.done.push(ms.done);
        },
        async () => {
          const ms = await directFetch(one.plain, text);
          if (record) one.floor.push(ms);
        },
      ]);
      return parts;
    };
    for (const record of [false, true]) {
      const rounds = record ? measuredRuns : warmupRuns;
      for (let i = 0; i < rounds; i += 1) {
        const turn = parts(record);
        // Turn the order each round so that no part always follows the same one.
        await inTurn(1, [...turn.slice(i % turn.length), ...turn.slice(0, i % turn.length)]);
      }
    }
  }, 600_000);
});
