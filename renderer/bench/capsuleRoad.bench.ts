// Benchmark: the capsule road in the real program on the stand-in desktop.
// Two figures a person feels: from the mouse-up that ends the double click
// in a foreign editor to the capsule shown, and from the capsule's translate
// action to the first translated text in the panel (loopback model service).
// The action's time is the page's own click event (the driver's click call
// spends tens of milliseconds before the click lands). Each start is a fresh
// program on a fresh profile: its first action after start is set against
// the later actions of the same program (a start's ratio; the figure is the
// median of the starts' ratios). Each round takes a word no round of its
// program took before, as a person's next selection mostly is: a word seen
// again finds its language in the detection cache, which would leave only
// the first round paying a detection.
//
//   npm run bench:capsule    (after scripts/build; VELQUIST_BENCH_STARTS programs, 5 by default,
//                             each with VELQUIST_BENCH_RUNS later rounds, 6 by default)
//   VELQUIST_BENCH_BEFORE=<an earlier build's velquist> npm run bench:capsule
//                            (that build's starts interleaved with this one's)
//
// It reports, it asserts nothing.
import { describe, it } from "vitest";
import { loadavg } from "node:os";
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

const starts = Number(process.env.VELQUIST_BENCH_STARTS ?? 5);
const laterRounds = Number(process.env.VELQUIST_BENCH_RUNS ?? 6);
const before = process.env.VELQUIST_BENCH_BEFORE;
// No word is part of another, so each is found where it stands; a program
// with more rounds than words takes them again.
const words = ["brown", "quick", "fox", "jumps", "over", "lazy", "dogs", "while", "seven", "wizards", "hum", "tunes"];
const deskText = "The quick brown fox jumps over lazy dogs\nwhile seven wizards hum tunes";

interface Round {
  capsule: number;
  firstText: number;
  fromCall: number;
  // The click to the panel's run loading, and that to its first text.
  toLoading?: number;
  loadingToText?: number;
}

interface Build {
  name: string;
  programPath?: string;
  firsts: Round[];
  later: Round[];
  // Each start's first action over its later actions' median.
  ratios: number[];
  loads: number[];
}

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
const openPage = (program: RunningProgram, path: string) =>
  program.browser
    .contexts()
    .flatMap((context) => context.pages())
    .find((page) => new URL(page.url()).pathname === path);

// One program from its start: the first action, then the later ones.
async function measureStart(fake: FakeOpenAi, build: Build): Promise<void> {
  const program = await startVelquist("velquist-bench-capsule-", undefined, {
    desktopControl: true,
    ...(build.programPath ? { programPath: build.programPath } : {}),
  });
  let desk: CapsuleDesk | undefined;
  try {
    await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 120_000 });
    await pickLoopbackTranslator(program.page, fake);
    desk = await openCapsuleDesk(program, deskText);
    const rounds: Round[] = [];
    let capsulePage: Page | undefined;
    let panel: Page | undefined;
    for (let round = 0; round <= laterRounds; round += 1) {
      const figures = await oneRound(program, desk, words[round % words.length]!, capsulePage, panel);
      ({ capsulePage, panel } = figures.pages);
      rounds.push(figures.round);
    }
    const [first, ...later] = rounds;
    build.firsts.push(first!);
    build.later.push(...later);
    build.ratios.push(first!.firstText / median(later.map((round) => round.firstText)));
    build.loads.push(loadavg()[0]!);
  } finally {
    desk?.desktop.close();
    await program.stop();
  }
}

async function oneRound(
  program: RunningProgram,
  desk: CapsuleDesk,
  word: string,
  knownCapsule: Page | undefined,
  knownPanel: Page | undefined,
): Promise<{ round: Round; pages: { capsulePage: Page; panel: Page } }> {
  const exited = program.exitText;
  const { releasedAt } = await desk.doubleClick(word);
  await eventually(
    "the capsule shown",
    async () => ((await desk.labelled("capsule"))?.visible ? true : undefined),
    exited,
  );
  const capsuleMs = performance.now() - releasedAt;
  const capsulePage = knownCapsule ?? (await programPage(program, "/main-light.html"));
  await capsulePage.waitForSelector(`[data-field="capsule-text"]:text-is("${word}")`);
  // The panel's window is prewarmed at start; a page not open yet is looked for after the click.
  let panel = knownPanel ?? openPage(program, "/translation");
  if (panel) await armFirstText(panel);
  await armClick(capsulePage);
  const calledAt = Date.now();
  await capsulePage.click('[data-action="capsule-translate"]');
  const landedAt = await clickedAt(capsulePage);
  let shownAt: number;
  let split: { toLoading: number; loadingToText: number } | undefined;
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
    if (loadingAt !== undefined) split = { toLoading: loadingAt - landedAt, loadingToText: shownAt - loadingAt };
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
  return {
    round: { capsule: capsuleMs, firstText: shownAt - landedAt, fromCall: shownAt - calledAt, ...split },
    pages: { capsulePage, panel },
  };
}

const ms = (value: number) => value.toFixed(0);
const of = (rounds: Round[], key: keyof Round) =>
  rounds.map((round) => round[key]).filter((value): value is number => value !== undefined);

function report(build: Build): void {
  if (build.ratios.length === 0) return;
  const firstText = of(build.firsts, "firstText");
  const laterText = of(build.later, "firstText");
  console.log(
    `[bench] ${build.name}: first action after start over the later ones, median of ${build.ratios.length} starts ` +
      `${median(build.ratios).toFixed(2)} (starts ${build.ratios.map((ratio) => ratio.toFixed(2)).join(", ")}; ` +
      `load ${Math.min(...build.loads).toFixed(1)}-${Math.max(...build.loads).toFixed(1)})`,
  );
  console.log(
    `[bench] ${build.name}: click to first text, first actions median ${ms(median(firstText))} ms ` +
      `(click to the panel's run loading ${ms(median(of(build.firsts, "toLoading")))}, ` +
      `loading to first text ${ms(median(of(build.firsts, "loadingToText")))}); ` +
      `later actions median ${ms(median(laterText))} (p90 ${ms(p90(laterText))}; ` +
      `to loading ${ms(median(of(build.later, "toLoading")))}, loading to text ${ms(median(of(build.later, "loadingToText")))}; ` +
      `from the driver's click call ${ms(median(of(build.later, "fromCall")))}); ` +
      `mouse-up to capsule shown, later rounds median ${ms(median(of(build.later, "capsule")))} ` +
      `(p90 ${ms(p90(of(build.later, "capsule")))})`,
  );
}

describe.skipIf(!canRunProgram)("capsule road", () => {
  it("measures fresh programs' first and later rounds of double click, capsule, translate, dismiss", async () => {
    const fake = await startFakeOpenAi();
    const builds: Build[] = [
      { name: "this build", firsts: [], later: [], ratios: [], loads: [] },
      ...(before ? [{ name: "before", programPath: before, firsts: [], later: [], ratios: [], loads: [] }] : []),
    ];
    try {
      // The builds take turns, the one going first changing each start.
      for (let start = 0; start < starts; start += 1) {
        for (let k = 0; k < builds.length; k += 1) await measureStart(fake, builds[(start + k) % builds.length]!);
      }
    } finally {
      await fake.close();
    }
    for (const build of builds) report(build);
  }, 1_800_000);
});
