// Benchmark: the capsule road in the real program on the stand-in desktop.
// Two figures a person feels: from the mouse-up that ends the double click
// in a foreign editor to the capsule shown, and from the capsule's translate
// action to the first translated text in the panel (loopback model service).
// The first round makes the panel's window and is reported on its own.
//
//   npm run bench:capsule    (after scripts/build; VELQUIST_BENCH_RUNS rounds, 10 by default)
//
// It reports, it asserts nothing.
import { afterAll, beforeAll, describe, it } from "vitest";
import type { Page } from "playwright-core";
import { fox, openCapsuleDesk, type CapsuleDesk } from "../tests/e2e/capsuleRoad";
import { startFakeOpenAi, type FakeOpenAi } from "../tests/e2e/fakeOpenAi";
import {
  canRunProgram,
  eventually,
  programPage,
  startVelquist,
  pickLoopbackTranslator,
  type RunningProgram,
} from "../tests/e2e/velquistProgram";
import { median, p90, armFirstText } from "./benchFigures";

let program: RunningProgram;
let fake: FakeOpenAi;
let desk: CapsuleDesk;
const rounds = Number(process.env.VELQUIST_BENCH_RUNS ?? 10);
const words = ["brown", "quick", "fox"];
const samples = { capsule: [] as number[], firstText: [] as number[] };
let cold: { capsule: number; firstText: number } | undefined;

describe.skipIf(!canRunProgram)("capsule road", () => {
  beforeAll(async () => {
    fake = await startFakeOpenAi();
    program = await startVelquist("velquist-bench-capsule-", undefined, { desktopControl: true });
    await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 120_000 });
    await pickLoopbackTranslator(program.page, fake);
    desk = await openCapsuleDesk(program, fox);
  }, 300_000);

  afterAll(async () => {
    if (cold)
      console.log(
        `[bench] first round ms (panel window made): capsule ${cold.capsule.toFixed(0)}, first text ${cold.firstText.toFixed(0)}`,
      );
    console.log(
      `[bench] median ms over ${samples.capsule.length} rounds: mouse-up to capsule shown ${median(samples.capsule).toFixed(0)} ` +
        `(p90 ${p90(samples.capsule).toFixed(0)}), translate action to first text ${median(samples.firstText).toFixed(0)} ` +
        `(p90 ${p90(samples.firstText).toFixed(0)})`,
    );
    desk?.desktop.close();
    await program?.stop();
    await fake?.close();
  });

  it("measures rounds of double click, capsule, translate, dismiss", async () => {
    const exited = program.exitText;
    let capsulePage: Page | undefined;
    let panel: Page | undefined;
    for (let round = 0; round <= rounds; round += 1) {
      const word = words[round % words.length]!;
      const { releasedAt } = await desk.doubleClick(word);
      await eventually(
        "the capsule shown",
        async () => ((await desk.labelled("capsule"))?.visible ? true : undefined),
        exited,
      );
      const capsuleMs = performance.now() - releasedAt;
      capsulePage ??= await programPage(program, "/main-light.html");
      await capsulePage.waitForSelector(`[data-field="capsule-text"]:text-is("${word}")`);
      if (panel) await armFirstText(panel);
      const clickedAt = Date.now();
      await capsulePage.click('[data-action="capsule-translate"]');
      let firstTextMs: number;
      if (!panel) {
        panel = await programPage(program, "/translation");
        const output = panel.locator('[data-source-view="LLM translator"] output[data-field="live-result"]');
        await eventually(
          "the first text",
          async () =>
            (await output.count()) > 0 && ((await output.first().textContent()) ?? "") !== "" ? true : undefined,
          exited,
        );
        firstTextMs = Date.now() - clickedAt;
        cold = { capsule: capsuleMs, firstText: firstTextMs };
      } else {
        firstTextMs =
          (await panel.evaluate(() => (window as unknown as { __firstText: Promise<number> }).__firstText)) - clickedAt;
        samples.capsule.push(capsuleMs);
        samples.firstText.push(firstTextMs);
      }
      await panel.waitForSelector(
        '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
      );
      await panel.keyboard.press("Escape");
      await eventually(
        "the panel put away",
        async () => ((await desk.labelled("translation"))?.visible === false ? true : undefined),
        exited,
      );
      await eventually(
        "the capsule put away",
        async () => ((await desk.labelled("capsule"))?.visible === false ? true : undefined),
        exited,
      );
    }
  }, 600_000);
});
