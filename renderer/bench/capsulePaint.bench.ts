// Benchmark: from the mouse-up that ends a double click in a foreign editor
// to the capsule shown (the desktop lists its window visible) and painted
// (the capsule page's first animation frame that is visible and holds the
// word), over many rounds; each round ends with a physical Escape. The goal
// a person feels is one frame (16 ms) at p99, so p99 and the share of rounds
// over 16 ms are reported beside the medians.
//
//   npm run bench:capsule-paint    (after scripts/build; VELQUIST_BENCH_RUNS rounds, 100 by default)
//
// It reports, it asserts nothing.
import { afterAll, beforeAll, describe, it } from "vitest";
import type { Page } from "playwright-core";
import { fox, openCapsuleDesk, type CapsuleDesk } from "../tests/e2e/capsuleRoad";
import { programLogLines } from "../tests/e2e/desktopControl";
import {
  canRunProgram,
  eventually,
  programPage,
  startVelquist,
  type RunningProgram,
} from "../tests/e2e/velquistProgram";
import { median, percentile } from "./benchFigures";

let program: RunningProgram;
let desk: CapsuleDesk;
const rounds = Number(process.env.VELQUIST_BENCH_RUNS ?? 100);
const words = ["brown", "quick", "fox"];
const shown: number[] = [];
const painted: number[] = [];
let withoutText = 0;

// In the capsule page: resolves with Date.now() at the first frame that is
// visible and shows word, or with -1 at one that shows the bar without text
// (a selection the capsule reads only when its action runs, as it does when
// the quick read of the selection came too late). A hidden page runs no frames.
const armPaint = (capsule: Page, word: string) =>
  capsule.evaluate((expected) => {
    const w = window as unknown as { __paintedAt?: Promise<number> };
    w.__paintedAt = new Promise<number>((resolve) => {
      const frame = () => {
        const field = document.querySelector('[data-field="capsule-text"]');
        const bar = document.querySelector('[data-action="capsule-translate"]');
        if (document.visibilityState === "visible" && field?.textContent === expected) resolve(Date.now());
        else if (document.visibilityState === "visible" && bar && !field) resolve(-1);
        else requestAnimationFrame(frame);
      };
      requestAnimationFrame(frame);
    });
  }, word);
const paintedAt = (capsule: Page) =>
  capsule.evaluate(() => (window as unknown as { __paintedAt: Promise<number> }).__paintedAt);

const figures = (name: string, values: number[]) =>
  `${name} median ${median(values).toFixed(1)} p99 ${percentile(values, 0.99).toFixed(1)} ` +
  `(${values.filter((value) => value > 16).length} of ${values.length} over 16)`;

describe.skipIf(!canRunProgram)("capsule shown and painted", () => {
  beforeAll(async () => {
    program = await startVelquist("velquist-bench-capsule-paint-", undefined, { desktopControl: true });
    await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 120_000 });
    desk = await openCapsuleDesk(program, fox);
  }, 300_000);

  afterAll(async () => {
    console.log(
      `[bench] ms from the mouse-up: ${figures("shown", shown)}; ${figures("painted", painted)}; ` +
        `${withoutText} rounds showed the bar without its text and are left out`,
    );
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
    let capsule: Page | undefined;
    // The first round opens the capsule page and is not counted.
    for (let round = 0; round <= rounds; round += 1) {
      const word = words[round % words.length]!;
      if (capsule) await armPaint(capsule, word);
      const { releasedAt } = await desk.doubleClick(word);
      // Looked for without a pause, so the figure is the show's, not a poll's.
      const limit = Date.now() + 60_000;
      for (;;) {
        if ((await desk.labelled("capsule"))?.visible) break;
        if (exited()) throw new Error(`velquist ended: ${exited()}`);
        if (Date.now() > limit) throw new Error("the capsule was not shown within 60 s");
      }
      const shownMs = performance.now() - releasedAt;
      if (capsule) {
        const paintedAtMs = await paintedAt(capsule);
        if (paintedAtMs < 0) withoutText += 1;
        else {
          shown.push(shownMs);
          painted.push(paintedAtMs - (performance.timeOrigin + releasedAt));
        }
      } else {
        capsule = await programPage(program, "/main-light.html");
        await capsule.waitForSelector(`[data-field="capsule-text"]:text-is("${word}")`);
      }
      await desk.desktop.call("keys", { keys: "Escape" });
      await eventually(
        "the capsule put away",
        async () => ((await desk.labelled("capsule"))?.visible === false ? true : undefined),
        exited,
      );
    }
  }, 1_200_000);
});
