// Benchmark: the capsule road in the real program on the stand-in desktop.
// Two figures a person feels: from the mouse-up that ends the double click
// in a foreign editor to the capsule shown, and from the capsule's translate
// action to the first translated text in the panel (loopback model service).
// The action's time is the page's own click event (the driver's click call
// spends tens of milliseconds before the click lands). The first round after
// start is reported on its own. Each round takes a word no round took before,
// as a person's next selection mostly is: a word seen again finds its
// language in the detection cache, which would leave only the first round
// paying a detection.
//
//   npm run bench:capsule    (after scripts/build; VELQUIST_BENCH_RUNS rounds, 10 by default)
//
// It reports, it asserts nothing.
import { afterAll, beforeAll, describe, it } from "vitest";
import type { Page } from "playwright-core";
import { openCapsuleDesk, type CapsuleDesk } from "../tests/e2e/capsuleRoad";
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
// No word is part of another, so each is found where it stands; rounds past
// the last word take the words again.
const words = ["brown", "quick", "fox", "jumps", "over", "lazy", "dogs", "while", "seven", "wizards", "hum", "tunes"];
const deskText = "The quick brown fox jumps over lazy dogs\nwhile seven wizards hum tunes";
const samples = {
  capsule: [] as number[],
  firstText: [] as number[],
  fromCall: [] as number[],
  // The click to the panel's run loading, and that to its first text.
  toLoading: [] as number[],
  loadingToText: [] as number[],
};
let cold:
  | { capsule: number; firstText: number; fromCall: number; toLoading?: number; loadingToText?: number }
  | undefined;
let coldSplit: { toLoading: number; loadingToText: number } | undefined;

// In the capsule page: resolves with Date.now() at the next click the page gets.
const armClick = (capsule: Page) =>
  capsule.evaluate(() => {
    const w = window as unknown as { __clickedAt?: Promise<number> };
    w.__clickedAt = new Promise<number>((resolve) =>
      document.addEventListener("click", () => resolve(Date.now()), { once: true, capture: true }),
    );
  });
const clickedAt = (capsule: Page) =>
  capsule.evaluate(() => (window as unknown as { __clickedAt: Promise<number> }).__clickedAt);
const openPage = (path: string) =>
  program.browser
    .contexts()
    .flatMap((context) => context.pages())
    .find((page) => new URL(page.url()).pathname === path);

describe.skipIf(!canRunProgram)("capsule road", () => {
  beforeAll(async () => {
    fake = await startFakeOpenAi();
    program = await startVelquist("velquist-bench-capsule-", undefined, { desktopControl: true });
    await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 120_000 });
    await pickLoopbackTranslator(program.page, fake);
    desk = await openCapsuleDesk(program, deskText);
  }, 300_000);

  afterAll(async () => {
    if (cold)
      console.log(
        `[bench] first round ms: capsule ${cold.capsule.toFixed(0)}, click to first text ${cold.firstText.toFixed(0)} ` +
          `(from the driver's click call ${cold.fromCall.toFixed(0)})` +
          (cold.toLoading !== undefined && cold.loadingToText !== undefined
            ? `; click to the panel's run loading ${cold.toLoading.toFixed(0)}, loading to first text ${cold.loadingToText.toFixed(0)}`
            : ""),
      );
    console.log(
      `[bench] median ms over ${samples.capsule.length} rounds: mouse-up to capsule shown ${median(samples.capsule).toFixed(0)} ` +
        `(p90 ${p90(samples.capsule).toFixed(0)}), click to first text ${median(samples.firstText).toFixed(0)} ` +
        `(p90 ${p90(samples.firstText).toFixed(0)}; from the driver's click call ${median(samples.fromCall).toFixed(0)}); ` +
        `first round over the later median ${cold ? (cold.firstText / median(samples.firstText)).toFixed(2) : "none"}`,
    );
    console.log(
      `[bench] median ms of the later rounds: click to the panel's run loading ${median(samples.toLoading).toFixed(0)}, ` +
        `loading to first text ${median(samples.loadingToText).toFixed(0)}`,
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
      // The panel's window is prewarmed at start; a page not open yet is looked for after the click.
      panel ??= openPage("/translation");
      if (panel) await armFirstText(panel);
      await armClick(capsulePage);
      const calledAt = Date.now();
      await capsulePage.click('[data-action="capsule-translate"]');
      const landedAt = await clickedAt(capsulePage);
      let shownAt: number;
      if (!panel) {
        panel = await programPage(program, "/translation");
        const output = panel.locator('[data-source-view="LLM translator"] output[data-field="live-result"]');
        await eventually(
          "the first text",
          async () =>
            (await output.count()) > 0 && ((await output.first().textContent()) ?? "") !== "" ? true : undefined,
          exited,
        );
        shownAt = Date.now();
      } else {
        shownAt = await panel.evaluate(() => (window as unknown as { __firstText: Promise<number> }).__firstText);
        const loadingAt = await panel.evaluate(() => (window as unknown as { __loadingAt?: number }).__loadingAt);
        if (round === 0 && loadingAt !== undefined)
          coldSplit = { toLoading: loadingAt - landedAt, loadingToText: shownAt - loadingAt };
        if (round > 0 && loadingAt !== undefined) {
          samples.toLoading.push(loadingAt - landedAt);
          samples.loadingToText.push(shownAt - loadingAt);
        }
      }
      if (round === 0)
        cold = { capsule: capsuleMs, firstText: shownAt - landedAt, fromCall: shownAt - calledAt, ...coldSplit };
      else {
        samples.capsule.push(capsuleMs);
        samples.firstText.push(shownAt - landedAt);
        samples.fromCall.push(shownAt - calledAt);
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
