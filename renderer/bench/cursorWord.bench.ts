// Benchmark: the word under the cursor in the real program on the stand-in
// desktop at 100 %. Each round an image viewer shows a new sentence as
// pixels; the pointer rests on a new word and the user presses Alt+E (the
// floor, bare Tesseract on the same kind of crop, is bench/cursor_ocr_floor_bench.cpp). Three figures: from the press
// to the outline committed on screen, from the OCR answer to the outline
// (the goal is 150 ms), and from the press to the first translated text in
// the panel (loopback model service). The press is the test's clock; the OCR
// answer and the outline come from the program's own debug lines, which also
// split the press to the outline into its steps (the press to the native
// job's start, the region's capture, the recognition, the rest). The first
// round makes the panel's window and is reported on its own. With
// VELQUIST_BENCH_BEFORE an earlier build runs beside this one on a desktop of
// its own, the two taking turns round by round on the same sentences.
//
//   npm run bench:cursor-word    (after scripts/build; VELQUIST_BENCH_RUNS rounds, 10 by default)
//   VELQUIST_BENCH_BEFORE=<an earlier build's velquist> npm run bench:cursor-word
//
// It reports, it asserts nothing.
import { afterAll, beforeAll, describe, it } from "vitest";
import type { Page } from "playwright-core";
import { type DesktopControl, programLogLines } from "../tests/e2e/desktopControl";
import { startFakeOpenAi, type FakeOpenAi } from "../tests/e2e/fakeOpenAi";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  programPage,
  startVelquist,
  pickLoopbackTranslator,
  type RunningProgram,
  debugLogLevel,
} from "../tests/e2e/velquistProgram";
import { median, p90, armFirstText } from "./benchFigures";

// The steps of one round, ms, from the program's debug lines.
interface Steps {
  toJob: number;
  capture: number;
  recognition: number;
  rest: number;
}

// One program under test, its desktop and what it measured.
interface Side {
  name: string;
  programPath?: string;
  program?: RunningProgram;
  desktop?: DesktopControl;
  panel?: Page;
  samples: { highlight: number[]; afterOcr: number[]; firstText: number[]; steps: Steps[] };
  cold?: { highlight: number; afterOcr: number; firstText: number };
}

let fake: FakeOpenAi;
const rounds = Number(process.env.VELQUIST_BENCH_RUNS ?? 10);
const before = process.env.VELQUIST_BENCH_BEFORE;
const newSide = (name: string, programPath?: string): Side => ({
  name,
  programPath,
  samples: { highlight: [], afterOcr: [], firstText: [], steps: [] },
});
const sides: Side[] = before ? [newSide("before", before), newSide("this build")] : [newSide("this build")];
const leftAlt = 0xa4;
const keyE = 0x45;

const vocabulary = [
  "amber",
  "harbour",
  "violet",
  "lantern",
  "meadow",
  "copper",
  "whisper",
  "granite",
  "saddle",
  "orchard",
  "thunder",
  "pebble",
  "marble",
  "canyon",
  "falcon",
  "juniper",
  "velvet",
  "mirror",
  "candle",
  "glacier",
];
// Six words of the vocabulary, in a new order each round.
const sentence = (round: number) =>
  Array.from({ length: 6 }, (_, i) => vocabulary[(round * 7 + i * 3) % vocabulary.length]).join(" ");

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

// The wall-clock time of a log line ("2026-12-19 11:14:39.526 DEBUG ..."), local time.
const lineTime = (line: string) => new Date(line.slice(0, 23).replace(" ", "T")).getTime();

// When the program answered the lookup with OCR, when its outline was committed visible, and the steps.
async function programTimes(
  program: RunningProgram,
  pressedAt: number,
): Promise<{ answered: number; shown: number; steps: Steps } | undefined> {
  const lines = (await programLogLines(program.temp)).filter((line) => lineTime(line) >= pressedAt - 5);
  const answer = lines.find(
    (line) => line.includes("[ocr.cursor-native.completed]") && line.includes("outcome=success"),
  );
  const id = answer?.match(/diagnosticId=(\S+)/)?.[1];
  if (!answer || !id) return undefined;
  const ofId = lines.filter((line) => line.includes(`diagnosticId=${id} `));
  const at = (...parts: string[]) => {
    const line = ofId.find((candidate) => parts.every((part) => candidate.includes(part)));
    return line === undefined ? NaN : lineTime(line);
  };
  const shown = at("[ocr.highlight.lifecycle]", "stage=window_state_committed outcome=visible");
  if (Number.isNaN(shown)) return undefined;
  const started = at("[ocr.cursor-native.started]");
  const captureFrom = at("stage=region_capture outcome=started");
  const captureTo = at("stage=region_capture outcome=success");
  const recognised = at("stage=ocr_engine outcome=success");
  const recognition = Number(
    ofId.find((line) => line.includes("stage=ocr_engine outcome=success"))?.match(/durationMs=(\d+)/)?.[1] ?? NaN,
  );
  return {
    answered: lineTime(answer),
    shown,
    steps: { toJob: started - pressedAt, capture: captureTo - captureFrom, recognition, rest: shown - recognised },
  };
}

const stepMedians = (steps: Steps[]) =>
  `press to the native job ${median(steps.map((s) => s.toJob)).toFixed(0)}, ` +
  `capture ${median(steps.map((s) => s.capture)).toFixed(0)}, ` +
  `recognition ${median(steps.map((s) => s.recognition)).toFixed(0)}, ` +
  `recognition to outline ${median(steps.map((s) => s.rest)).toFixed(0)}`;

describe.skipIf(!canRunProgram)("word under the cursor", () => {
  beforeAll(async () => {
    fake = await startFakeOpenAi();
    for (const side of sides) {
      const program = await startVelquist("velquist-bench-cursor-word-", undefined, {
        desktopControl: true,
        programPath: side.programPath,
      });
      side.program = program;
      const page = program.page;
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 120_000 });
      await pickLoopbackTranslator(page, fake);
      await debugLogLevel(page);
      side.desktop = await connectDesktopControl(program);
    }
  }, 600_000);

  afterAll(async () => {
    for (const side of sides) {
      const { cold, samples } = side;
      if (cold)
        console.log(
          `[bench] ${side.name}: first round ms (panel window made): press to outline ${cold.highlight.toFixed(0)}, ` +
            `OCR answer to outline ${cold.afterOcr.toFixed(0)}, press to first text ${cold.firstText.toFixed(0)}`,
        );
      console.log(
        `[bench] ${side.name}: median ms over ${samples.highlight.length} rounds: press to outline ${median(samples.highlight).toFixed(0)} ` +
          `(p90 ${p90(samples.highlight).toFixed(0)}), OCR answer to outline ${median(samples.afterOcr).toFixed(0)} ` +
          `(p90 ${p90(samples.afterOcr).toFixed(0)}), press to first text ${median(samples.firstText).toFixed(0)} ` +
          `(p90 ${p90(samples.firstText).toFixed(0)}); steps: ${stepMedians(samples.steps)}`,
      );
    }
    if (sides.length === 2) {
      const [old, now] = sides as [Side, Side];
      const ratios = now.samples.highlight.map((ms, i) => ms / old.samples.highlight[i]!);
      console.log(
        `[bench] press to outline, this build over the earlier, median of the rounds' ratios: ${median(ratios).toFixed(2)}`,
      );
    }
    for (const side of sides) {
      side.desktop?.close();
      await side.program?.stop();
    }
    await fake?.close();
  });

  it("measures rounds of pointer, shortcut, outline, translation, Escape", async () => {
    const roundOn = async (side: Side, round: number) => {
      const program = side.program!;
      const desktop = side.desktop!;
      const exited = program.exitText;
      const key = async (vk: number, up: boolean) => {
        await desktop.call("key", { vk, up });
        await pause(40 + Math.floor(Math.random() * 30));
      };
      // A new sentence and a new word each round, as a person reads on.
      const viewer = await desktop.call<{ pid: number; windows: number[] }>("app.start", {
        image_path: "C:\\Program Files\\Viewer\\viewer.exe",
        windows: [
          {
            class: "ViewerWindow",
            title: "Viewer - sentence.png",
            control: "image",
            rect: { left: 300, top: 600, right: 1100, bottom: 750 },
            drawnText: [{ text: sentence(round), font: "sans", pixelSize: 20, x: 24, y: 30 }],
          },
        ],
      });
      const drawn = await desktop.call<{
        words: { text: string; rect: { left: number; top: number; right: number; bottom: number } }[];
      }>("app.drawnWords", { hwnd: viewer.windows[0] });
      const word = drawn.words[round % drawn.words.length]!.rect;
      await desktop.call("cursor.move", {
        x: Math.floor((word.left + word.right) / 2),
        y: Math.floor((word.top + word.bottom) / 2),
      });
      await pause(250);
      if (side.panel) await armFirstText(side.panel);
      await key(leftAlt, false);
      // The shortcut is complete when E goes down.
      const pressedAt = Date.now();
      await key(keyE, false);
      await key(keyE, true);
      await key(leftAlt, true);
      const times = await eventually("the outline committed", () => programTimes(program, pressedAt), exited);
      let firstText: number;
      if (!side.panel) {
        const panel = await programPage(program, "/translation");
        side.panel = panel;
        const output = panel.locator('[data-source-view="LLM translator"] output[data-field="live-result"]');
        await eventually(
          "the first text",
          async () =>
            (await output.count()) > 0 && ((await output.first().textContent()) ?? "") !== "" ? true : undefined,
          exited,
        );
        firstText = Date.now() - pressedAt;
        side.cold = { highlight: times.shown - pressedAt, afterOcr: times.shown - times.answered, firstText };
      } else {
        firstText =
          (await side.panel.evaluate(() => (window as unknown as { __firstText: Promise<number> }).__firstText)) -
          pressedAt;
        side.samples.highlight.push(times.shown - pressedAt);
        side.samples.afterOcr.push(times.shown - times.answered);
        side.samples.firstText.push(firstText);
        side.samples.steps.push(times.steps);
      }
      await side.panel.waitForSelector(
        '[data-source-view="LLM translator"] output[data-field="live-result"][data-status="done"]',
      );
      await desktop.call("keys", { keys: "Escape" });
      await pause(400);
      await desktop.call("app.stop", { pid: viewer.pid });
    };
    for (let round = 0; round <= rounds; round += 1) {
      // The two builds take turns going first.
      for (let k = 0; k < sides.length; k += 1) await roundOn(sides[(round + k) % sides.length]!, round);
    }
  }, 1_200_000);
});
