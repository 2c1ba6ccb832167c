// Benchmark: from the mouse-up that ends a double click in a foreign editor
// to the capsule shown (the desktop lists its window visible) and painted
// (the capsule page's first frame that is visible and holds the word, on the
// screen once the desktop shows the window), over many rounds, each on a new
// word of the editor; each round ends with a physical Escape, and the screen,
// grabbed once the capsule shows and again once it is put away, must show the
// capsule and then no longer show it. The goal a person feels is one frame
// (16 ms) at p99, so p99 and the share of rounds over 16 ms are reported
// beside the medians. A second set of rounds waits a few seconds after each
// Escape, as a person reading elsewhere does, before the next word.
//
//   npm run bench:capsule-paint    (after scripts/build; VELQUIST_BENCH_RUNS rounds, 100 by default,
//                                   VELQUIST_BENCH_LATE_RUNS rounds after a pause, 10 by default)
//
// It reports, it asserts nothing.
import { afterAll, beforeAll, describe, it } from "vitest";
import { openCapsuleDesk, type CapsuleDesk, type ModelWindow } from "../tests/e2e/capsuleRoad";
import { programLogLines } from "../tests/e2e/desktopControl";
import { canRunProgram, eventually, startVelquist, type RunningProgram } from "../tests/e2e/velquistProgram";
import { median, percentile } from "./benchFigures";

let program: RunningProgram;
let desk: CapsuleDesk;
const rounds = Number(process.env.VELQUIST_BENCH_RUNS ?? 100);
const lateRounds = Number(process.env.VELQUIST_BENCH_LATE_RUNS ?? 10);
const latePauseMs = 3000;
const figuresOf = () => ({ shown: [] as number[], painted: [] as number[], withoutText: 0, offScreen: 0 });
const soon = figuresOf();
const late = figuresOf();

// A new six-letter word for every round (distinct for every n below 70³).
const consonants = "bdfgklmnprstvz";
const vowels = "aeiou";
const wordAt = (n: number) => {
  let k = (n * 7919 + 12345) % 343_000;
  let word = "";
  for (let syllable = 0; syllable < 3; syllable += 1) {
    word += consonants[k % 14]! + vowels[Math.floor(k / 14) % 5]!;
    k = Math.floor(k / 70);
  }
  return word;
};
const wordsPerLine = 10;
const words = Array.from({ length: rounds + lateRounds + 1 }, (_, n) => wordAt(n));
const editorText = Array.from({ length: Math.ceil(words.length / wordsPerLine) }, (_, line) =>
  words.slice(line * wordsPerLine, (line + 1) * wordsPerLine).join(" "),
).join("\n");

// In the capsule page, through the program's own session of it (a tool
// attached to the page as well, such as Playwright, turns on its focus
// emulation, under which a minimised window's page still counts as visible
// and draws): notes Date.now() at the first frame that is visible and shows
// word, or -1 at one that shows the bar without text (a selection the capsule
// reads only when its action runs, as it does when the quick read of the
// selection came too late). A frame is asked for only once the page changed,
// as the page itself asks: a page kept drawing while its window is hidden
// draws the word at once, a hidden page that draws no frames at its first
// frame once shown. The screen shows a frame only while the desktop shows the
// window, so the paint is the later of the two.
const armPaint = (word: string) =>
  desk.desktop.call("page.eval", {
    label: "capsule",
    script: `(() => {
      const expected = ${JSON.stringify(word)};
      window.__paintedAt = 0;
      const frame = () => {
        const field = document.querySelector('[data-field="capsule-text"]');
        const bar = document.querySelector('[data-action="capsule-translate"]');
        if (document.visibilityState === "visible" && field?.textContent === expected) window.__paintedAt = Date.now();
        else if (document.visibilityState === "visible" && bar && !field) window.__paintedAt = -1;
        else watch();
      };
      const watch = () => {
        const changes = new MutationObserver(() => {
          changes.disconnect();
          requestAnimationFrame(frame);
        });
        changes.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      };
      watch();
      return 0;
    })()`,
  });
const paintedAt = async () => {
  for (const limit = Date.now() + 60_000; Date.now() < limit; ) {
    const { value } = await desk.desktop.call<{ value: number }>("page.eval", {
      label: "capsule",
      script: "window.__paintedAt",
    });
    if (value !== 0) return value;
  }
  throw new Error("the capsule drew no frame within 60 s");
};
const capsuleText = async () =>
  (
    await desk.desktop.call<{ value: unknown }>("page.eval", {
      label: "capsule",
      script: `document.querySelector('[data-field="capsule-text"]')?.textContent ?? ""`,
    })
  ).value;

const figures = (name: string, values: number[]) =>
  `${name} median ${median(values).toFixed(1)} p99 ${percentile(values, 0.99).toFixed(1)} ` +
  `(${values.filter((value) => value > 16).length} of ${values.length} over 16)`;
const report = (name: string, set: ReturnType<typeof figuresOf>) =>
  `[bench] ${name}, ms from the mouse-up: ${figures("shown", set.shown)}; ${figures("painted", set.painted)}; ` +
  `${set.withoutText} rounds showed the bar without its text and are left out; ` +
  `${set.offScreen} rounds the screen did not show the capsule, or still showed it once put away`;

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

describe.skipIf(!canRunProgram)("capsule shown and painted", () => {
  beforeAll(async () => {
    program = await startVelquist("velquist-bench-capsule-paint-", undefined, { desktopControl: true });
    await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 120_000 });
    desk = await openCapsuleDesk(program, editorText, { rect: { left: 40, top: 40, right: 1240, bottom: 740 } });
    // The test's own browser connection goes: it keeps every page drawing
    // as if visible (its focus emulation), hidden ones too.
    await program.browser.close();
  }, 300_000);

  afterAll(async () => {
    console.log(report("one word after another", soon));
    console.log(report(`after ${latePauseMs} ms away`, late));
    // The main thread's share: the guarded show's body, from its phase lines.
    const started = new Map<string, number>();
    const body: number[] = [];
    for (const line of program ? await programLogLines(program.temp) : []) {
      const phase =
        /phase=(callback-started|callback-completed) operation=commit guarded window show operationId=(\S+).* elapsedUs=(\d+)/.exec(
          line,
        );
      if (!phase) continue;
      if (phase[1] === "callback-started") started.set(phase[2]!, Number(phase[3]));
      else if (started.has(phase[2]!)) body.push((Number(phase[3]) - started.get(phase[2]!)!) / 1000);
    }
    console.log(`[bench] ms on the main thread: ${figures("commit guarded window show", body)}`);
    desk?.desktop.close();
    await program?.stop();
  });

  it("measures rounds of double click, capsule, Escape", async () => {
    const exited = program.exitText;
    const grab = async (rect: ModelWindow["rect"]) =>
      (await desk.desktop.call<{ png: string }>("screen.grab", { rect })).png;
    // The first round is the capsule's first show and is not counted.
    for (let round = 0; round <= rounds + lateRounds; round += 1) {
      const set = round > rounds ? late : soon;
      const word = words[round]!;
      if (round > 0) await armPaint(word);
      const { releasedAt } = await desk.doubleClick(word);
      // Looked for without a pause, so the figure is the show's, not a poll's.
      const limit = Date.now() + 60_000;
      let shown: ModelWindow | undefined;
      for (;;) {
        shown = await desk.labelled("capsule");
        if (shown?.visible) break;
        if (exited()) throw new Error(`velquist ended: ${exited()}`);
        if (Date.now() > limit) throw new Error("the capsule was not shown within 60 s");
      }
      const shownMs = performance.now() - releasedAt;
      if (round === 0) {
        await eventually("the capsule's text", async () => ((await capsuleText()) === word ? true : undefined), exited);
      } else {
        const paintedAtMs = await paintedAt();
        if (paintedAtMs < 0) set.withoutText += 1;
        else {
          set.shown.push(shownMs);
          set.painted.push(Math.max(shownMs, paintedAtMs - (performance.timeOrigin + releasedAt)));
        }
      }
      const settled = await grab(shown.rect);
      await desk.desktop.call("keys", { keys: "Escape" });
      await eventually(
        "the capsule put away",
        async () => ((await desk.labelled("capsule"))?.visible === false ? true : undefined),
        exited,
      );
      if ((await grab(shown.rect)) === settled) set.offScreen += 1;
      if (round >= rounds) await pause(latePauseMs);
    }
  }, 1_200_000);
});
