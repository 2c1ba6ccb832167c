// Benchmark: one translation capability run from the main window's Translate
// section (pipeline, runtime manager, sandbox VM, host HTTP service, the
// shell's native HTTP client) to a loopback OpenAI-compatible fake and back,
// against a direct streamed fetch of the same answer from a plain page of the
// same browser (the application page's policy allows no loopback fetch).
//
//   npm run bench:translate    (after scripts/build)
//
// The capability run and the fetch alternate, so both see the same machine; it
// reports the medians of each and the median of the runs' own ratios, for the
// first translated text on the page and for the run's end. It asserts nothing.
import { afterAll, beforeAll, describe, it } from "vitest";
import type { Page } from "playwright-core";
import { startFakeOpenAi, type FakeOpenAi } from "../tests/e2e/fakeOpenAi";
import { canRunProgram, startVelquist, type RunningProgram } from "../tests/e2e/velquistProgram";
import { p90 } from "./benchFigures";

let program: RunningProgram;
let fake: FakeOpenAi;
let plain: Page;
const warmupRuns = 5;
const measuredRuns = Number(process.env.VELQUIST_BENCH_RUNS ?? 50);
const samples = { firstText: [] as number[], capability: [] as number[], direct: [] as number[] };

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)] ?? NaN;
};

describe.skipIf(!canRunProgram)("translation round trip", () => {
  beforeAll(async () => {
    fake = await startFakeOpenAi();
    program = await startVelquist("velquist-bench-translate-");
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
    await page.locator('textarea[name="text"]').fill("Hello world!");
    plain = await program.browser.contexts()[0]!.newPage();
  }, 120_000);

  afterAll(async () => {
    const direct = median(samples.direct);
    const ratios = (values: number[]) => values.map((value, i) => value / samples.direct[i]!);
    console.log(
      `[bench] p90 in-page ms: first text ${p90(samples.firstText).toFixed(2)}, capability run ${p90(samples.capability).toFixed(2)}, ` +
        `direct fetch ${p90(samples.direct).toFixed(2)}`,
    );
    console.log(
      `[bench] median in-page ms (n=${samples.direct.length}): first text ${median(samples.firstText).toFixed(2)}, ` +
        `capability run ${median(samples.capability).toFixed(2)}, direct fetch ${direct.toFixed(2)}; ` +
        `median ratio first text ${median(ratios(samples.firstText)).toFixed(2)}, run ${median(ratios(samples.capability)).toFixed(2)}`,
    );
    await program?.stop();
    await fake?.close();
  });

  // Milliseconds from the click to the first translated text and to the run's end.
  const capabilityRun = async () => {
    const ms = await program.page.evaluate(
      () =>
        new Promise<{ firstText: number; done: number }>((resolve, reject) => {
          const outputSelector = 'output[data-field="translation"]';
          const button = document.querySelector<HTMLButtonElement>('button[data-action="translate"]');
          if (!document.querySelector(outputSelector) || !button)
            return reject(new Error("the Translate section is not shown"));
          let sawLoading = false;
          let firstText: number | undefined;
          const started = performance.now();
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
          button.click();
        }),
    );
    return ms;
  };

  const directFetch = async () => {
    const ms = await plain.evaluate(async (url) => {
      const started = performance.now();
      const response = await fetch(url, {
        method: "POST",
        headers: { "content-type": "application/json", authorization: "Bearer sk-test-key" },
        body: JSON.stringify({
          model: "fake-model",
          stream: true,
          messages: [{ role: "user", content: "Hello world!" }],
        }),
      });
      const reader = response.body!.getReader();
      for (;;) if ((await reader.read()).done) break;
      return performance.now() - started;
    }, `${fake.baseUrl}/chat/completions`);
    return ms;
  };

  // VELQUIST_BENCH_TRACE=<file> records a trace of the page's and its workers'
  // CPU (sampled) over some capability runs, before the measured ones.
  const tracePath = process.env.VELQUIST_BENCH_TRACE;
  it.runIf(tracePath)(
    "records a trace of capability runs",
    async () => {
      await program.browser.startTracing(program.page, {
        path: tracePath,
        categories: [
          "disabled-by-default-v8.cpu_profiler",
          "v8.execute",
          "toplevel",
          "devtools.timeline",
          "blink.user_timing",
        ],
      });
      for (let i = 0; i < 20; i += 1) await capabilityRun();
      await program.browser.stopTracing();
    },
    300_000,
  );

  it("measures both paths, interleaved", async () => {
    for (let i = 0; i < warmupRuns; i += 1) {
      await capabilityRun();
      await directFetch();
    }
    for (let i = 0; i < measuredRuns; i += 1) {
      const run = await capabilityRun();
      samples.firstText.push(run.firstText);
      samples.capability.push(run.done);
      samples.direct.push(await directFetch());
    }
  }, 300_000);
});
