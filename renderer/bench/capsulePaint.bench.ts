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
//   VELQUIST_BENCH_BEFORE=<an earlier build's velquist> npm run bench:capsule-paint
//                                  (that build beside, round for round, the order turned each round)
//   NODE_OPTIONS=--experimental-websocket VELQUIST_BENCH_TRACE=<path> npm run bench:capsule-paint
//                                  (a trace of each build's browser over the rounds, <path>.<name>.json,
//                                   and the rounds on its clock, <path>.<name>.rounds.json)
//
// The show is the desktop's own event for the window (`events.wait`, asked
// on a connection of its own before the gesture), timed by the desktop's
// stamp of it (when the answer came here is reported beside it: under load
// this process itself may wait for a CPU), and the paint a promise in the
// page that the page's frame resolves: nothing polls the program while it
// shows the capsule.
//
// It reports, it asserts nothing.
import { writeFile } from "node:fs/promises";
import { loadavg } from "node:os";
import { afterAll, beforeAll, describe, it } from "vitest";
import { openCapsuleDesk, type CapsuleDesk, type ModelWindow } from "../tests/e2e/capsuleRoad";
import { programLogLines, type DesktopControl } from "../tests/e2e/desktopControl";
import {
  canRunProgram,
  connectDesktopControl,
  eventually,
  startVelquist,
  type RunningProgram,
} from "../tests/e2e/velquistProgram";
import { median, percentile } from "./benchFigures";
import { startBrowserTrace, type BrowserTrace } from "./browserTrace";

const rounds = Number(process.env.VELQUIST_BENCH_RUNS ?? 100);
const lateRounds = Number(process.env.VELQUIST_BENCH_LATE_RUNS ?? 10);
const before = process.env.VELQUIST_BENCH_BEFORE;
const tracePath = process.env.VELQUIST_BENCH_TRACE;
const latePauseMs = 3000;
const figuresOf = () => ({
  shown: [] as Array<number | undefined>,
  heard: [] as Array<number | undefined>,
  painted: [] as Array<number | undefined>,
  withoutText: 0,
  offScreen: 0,
});

interface Subject {
  name: string;
  program: RunningProgram;
  desk: CapsuleDesk;
  // A second connection, which waits for the desktop's events.
  events: DesktopControl;
  soon: ReturnType<typeof figuresOf>;
  late: ReturnType<typeof figuresOf>;
  trace?: BrowserTrace;
  // Each counted round on the trace's clock (the monotonic clock, µs): the mouse-up, shown and painted after it.
  traced: Array<{ round: number; releasedUs: number; shownMs: number; heardMs: number; paintedMs: number }>;
}
const subjects: Subject[] = [];
const loads: number[] = [];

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
// and draws): `__painted` resolves with the time (ms since the epoch, to the
// microsecond) of the first frame that is visible and shows word, or with -1
// at one that shows the bar without text (a selection the capsule reads only
// when its action runs, as it does when the quick read of the selection came
// too late). A frame is asked for only once the page changed, as the page
// itself asks: a page kept drawing while its window is hidden draws the word
// at once, a hidden page that draws no frames at its first frame once shown.
// The screen shows a frame only while the desktop shows the window, so the
// paint is the later of the two.
const armPaint = (desk: CapsuleDesk, word: string) =>
  desk.desktop.call("page.eval", {
    label: "capsule",
    script: `(() => {
      const expected = ${JSON.stringify(word)};
      window.__painted = new Promise((resolve) => {
        const frame = () => {
          const field = document.querySelector('[data-field="capsule-text"]');
          const bar = document.querySelector('[data-action="capsule-translate"]');
          if (document.visibilityState === "visible" && field?.textContent === expected)
            resolve(performance.timeOrigin + performance.now());
          else if (document.visibilityState === "visible" && bar && !field) resolve(-1);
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
      });
      return 0;
    })()`,
  });
const paintedAt = async (desk: CapsuleDesk) =>
  (await desk.desktop.call<{ value: number }>("page.eval", { label: "capsule", script: "window.__painted" })).value;
const capsuleText = async (desk: CapsuleDesk) =>
  (
    await desk.desktop.call<{ value: unknown }>("page.eval", {
      label: "capsule",
      script: `document.querySelector('[data-field="capsule-text"]')?.textContent ?? ""`,
    })
  ).value;

// The desktop's next event of kind for the capsule's window after since:
// when the desktop posted it (its own stamp, ms since the epoch, to the
// millisecond) and when its answer came here (performance.now()).
const lastEvent = async (events: DesktopControl) =>
  (await events.call<{ seq: number }>("events.wait", { since: Number.MAX_SAFE_INTEGER, timeout_ms: 0 })).seq;
const capsuleEvent = async (events: DesktopControl, kind: string, since: number) => {
  for (let after = since; ; ) {
    const event = await events.call<{ timed_out: boolean; seq: number; unix_ms?: number; detail?: { label?: string } }>(
      "events.wait",
      { kinds: [kind], since: after, timeout_ms: 60_000 },
    );
    const heardAt = performance.now();
    if (event.timed_out) throw new Error(`no ${kind} of the capsule within 60 s`);
    if (event.detail?.label === "capsule") return { postedAt: event.unix_ms!, heardAt };
    after = event.seq;
  }
};

const counted = (values: Array<number | undefined>) => values.filter((value) => value !== undefined);
const figures = (name: string, all: Array<number | undefined>) => {
  const values = counted(all);
  return (
    `${name} median ${median(values).toFixed(1)} p99 ${percentile(values, 0.99).toFixed(1)} ` +
    `(${values.filter((value) => value > 16).length} of ${values.length} over 16)`
  );
};
const report = (subject: Subject, name: string, set: ReturnType<typeof figuresOf>) =>
  `[bench] ${subject.name}, ${name}, ms from the mouse-up: ${figures("shown", set.shown)}; ` +
  `${figures("painted", set.painted)}; ${figures("the show heard here", set.heard)}; ${set.withoutText} rounds showed the bar without its text and are left out; ` +
  `${set.offScreen} rounds the screen did not show the capsule, or still showed it once put away`;
// The median of the rounds' ratios, this build over the one before, where both counted the round.
const ratio = (after: Array<number | undefined>, earlier: Array<number | undefined>) =>
  median(
    after.flatMap((value, k) => (value !== undefined && earlier[k] !== undefined ? [value / earlier[k]] : [])),
  ).toFixed(2);

// The main thread's share: the guarded show's body, from its phase lines.
const guardedShowBody = async (program: RunningProgram) => {
  const started = new Map<string, number>();
  const body: number[] = [];
  for (const line of await programLogLines(program.temp)) {
    const phase =
      /phase=(callback-started|callback-completed) operation=commit guarded window show operationId=(\S+).* elapsedUs=(\d+)/.exec(
        line,
      );
    if (!phase) continue;
    if (phase[1] === "callback-started") started.set(phase[2]!, Number(phase[3]));
    else if (started.has(phase[2]!)) body.push((Number(phase[3]) - started.get(phase[2]!)!) / 1000);
  }
  return body;
};

const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function started(name: string, programPath?: string): Promise<Subject> {
  const program = await startVelquist(`velquist-bench-capsule-paint-${name}-`, undefined, {
    desktopControl: true,
    ...(programPath ? { programPath } : {}),
  });
  await program.page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 120_000 });
  const desk = await openCapsuleDesk(program, editorText, { rect: { left: 40, top: 40, right: 1240, bottom: 740 } });
  // The test's own browser connection goes: it keeps every page drawing
  // as if visible (its focus emulation), hidden ones too.
  await program.browser.close();
  const events = await connectDesktopControl(program);
  const trace = tracePath ? await startBrowserTrace(program.devtoolsPort) : undefined;
  return { name, program, desk, events, soon: figuresOf(), late: figuresOf(), trace, traced: [] };
}

// One round of a subject: the double click on word, the capsule shown and
// painted, the screen grabbed, Escape, the capsule put away and the screen
// grabbed again.
async function oneRound(subject: Subject, round: number): Promise<void> {
  const { program, desk, events } = subject;
  const exited = program.exitText;
  const set = round > rounds ? subject.late : subject.soon;
  const word = words[round]!;
  if (round > 0) await armPaint(desk, word);
  const shownWait = capsuleEvent(events, "window.shown", await lastEvent(events));
  shownWait.catch(() => undefined);
  const { releasedAt } = await desk.doubleClick(word);
  const shownEvent = await shownWait;
  // The stamp is whole milliseconds: the show came within the millisecond after it.
  const shownMs = Math.max(0, shownEvent.postedAt + 0.5 - (performance.timeOrigin + releasedAt));
  const heardMs = shownEvent.heardAt - releasedAt;
  const shown = (await desk.labelled("capsule")) as ModelWindow;
  let counts = false;
  if (round === 0) {
    await eventually("the capsule's text", async () => ((await capsuleText(desk)) === word ? true : undefined), exited);
  } else {
    const painted = await paintedAt(desk);
    if (painted < 0) set.withoutText += 1;
    else {
      counts = true;
      set.shown.push(shownMs);
      set.heard.push(heardMs);
      const paintedMs = Math.max(shownMs, painted - (performance.timeOrigin + releasedAt));
      set.painted.push(paintedMs);
      const monotonicUs = Number(process.hrtime.bigint() / 1000n) - performance.now() * 1000;
      subject.traced.push({ round, releasedUs: monotonicUs + releasedAt * 1000, shownMs, heardMs, paintedMs });
    }
  }
  if (round > 0 && !counts) {
    set.shown.push(undefined);
    set.heard.push(undefined);
    set.painted.push(undefined);
  }
  const grab = async () => (await desk.desktop.call<{ png: string }>("screen.grab", { rect: shown.rect })).png;
  const settled = await grab();
  const hiddenWait = capsuleEvent(events, "window.hidden", await lastEvent(events));
  hiddenWait.catch(() => undefined);
  await desk.desktop.call("keys", { keys: "Escape" });
  await hiddenWait;
  if (exited()) throw new Error(`velquist ended: ${exited()}`);
  if ((await grab()) === settled) set.offScreen += 1;
}

describe.skipIf(!canRunProgram)("capsule shown and painted", () => {
  beforeAll(async () => {
    if (before) subjects.push(await started("before", before));
    subjects.push(await started(before ? "after" : "this build"));
  }, 600_000);

  afterAll(async () => {
    for (const subject of subjects) {
      console.log(report(subject, "one word after another", subject.soon));
      console.log(report(subject, `after ${latePauseMs} ms away`, subject.late));
      console.log(
        `[bench] ${subject.name}, ms on the main thread: ${figures("commit guarded window show", await guardedShowBody(subject.program))}`,
      );
    }
    if (subjects.length === 2) {
      const [earlier, after] = subjects as [Subject, Subject];
      console.log(
        `[bench] after over before, the median of the rounds' ratios: shown ${ratio(after.soon.shown, earlier.soon.shown)}, ` +
          `painted ${ratio(after.soon.painted, earlier.soon.painted)}; after a pause: shown ${ratio(after.late.shown, earlier.late.shown)}, ` +
          `painted ${ratio(after.late.painted, earlier.late.painted)}`,
      );
    }
    console.log(`[bench] load (1 min) ${Math.min(...loads).toFixed(1)}-${Math.max(...loads).toFixed(1)}`);
    const keep = process.env.VELQUIST_BENCH_LOG;
    for (const subject of subjects) {
      if (keep) await writeFile(`${keep}.${subject.name}`, (await programLogLines(subject.program.temp)).join("\n"));
      if (subject.trace && tracePath) {
        await subject.trace.stop(`${tracePath}.${subject.name}.json`);
        await writeFile(`${tracePath}.${subject.name}.rounds.json`, JSON.stringify(subject.traced));
      }
      subject.events.close();
      subject.desk.desktop.close();
      await subject.program.stop();
    }
  });

  it("measures rounds of double click, capsule, Escape", async () => {
    // The first round is the capsule's first show and is not counted.
    for (let round = 0; round <= rounds + lateRounds; round += 1) {
      loads.push(loadavg()[0]!);
      for (let k = 0; k < subjects.length; k += 1) await oneRound(subjects[(round + k) % subjects.length]!, round);
      if (round >= rounds) await pause(latePauseMs);
    }
  }, 2_400_000);
});
