// Benchmark: live region translation in the real program on the stand-in
// desktop (one 1920 × 1080 monitor): a box dragged over an image viewer's
// line, then the line changed again and again. It reports the time from a
// change on screen to the overlay showing its translation (a grab every few
// milliseconds decides), the program's CPU time per second and per frame
// while the region stays unchanged (frames keep coming every 300 ms; none is
// read), against the program at rest before (the program alone and with its
// browser: what a frame adds is the difference), and the CPU of a changed
// frame (its capture, recognition, translation and drawing); each for the
// program alone and with its browser's processes.
//
//   npx vitest run --config bench/vitest.bench.config.ts bench/regionLive.bench.ts   (after scripts/build)
//
// It reports the figures; it asserts nothing. The CPU of an unchanged tick
// by thread, beside an earlier build and a plain page carrying the same
// bytes, is bench/regionTick.bench.ts.
import { mkdtempSync } from "node:fs";
import { readdir, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "vitest";
import { grabScreen, type Pixels, type ScreenRect } from "../tests/e2e/screenPixels";
import {
  canRunProgram,
  connectDesktopControl,
  pickLoopbackTranslator,
  useProgramWithFakeModel,
} from "../tests/e2e/velquistProgram";
import { median, p90 } from "./benchFigures";
import { pickViewerLineRegion } from "./regionPick";

const changes = 20;
const cpuChanges = 10;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const viewerRect = { left: 300, top: 900, right: 1300, bottom: 1035 };
const lineArea: ScreenRect = { left: 325, top: 948, right: 1250, bottom: 994 };
// Short lines at two places apart, so the last translation's patch never
// covers the next line: it is covered only once the overlay followed it.
const lines = [
  { text: "Guten Morgen", x: 30 },
  { text: "Vielen Dank", x: 520 },
  { text: "Bis bald", x: 40 },
  { text: "Gute Nacht", x: 540 },
];

function darkPixels(pixels: Pixels): Set<string> {
  const dark = new Set<string>();
  for (let y = 0; y < pixels.height; y += 1)
    for (let x = 0; x < pixels.width; x += 1) {
      const [r, g, b] = pixels.rgb(x, y);
      if (r + g + b < 300) dark.add(`${x},${y}`);
    }
  return dark;
}
const overlap = (a: Set<string>, b: Set<string>) => [...a].filter((key) => b.has(key)).length;

// User and system CPU time of the process, in milliseconds.
async function cpuMs(pid: number): Promise<number> {
  const fields = (await readFile(`/proc/${pid}/stat`, "utf8")).split(") ")[1]!.split(" ");
  const ticks = Number(fields[11]) + Number(fields[12]);
  return (ticks * 1000) / 100;
}

// The same for the process and every process below it (its browser and the
// browser's renderers), each by its id, as they run now.
async function treeCpuMs(root: number): Promise<Map<number, number>> {
  // The root first, so its figure and the walk's start agree.
  const each = new Map<number, number>([[root, await cpuMs(root)]]);
  const parents = new Map<number, number>();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    const fields = stat.split(") ")[1]?.split(" ");
    if (fields) parents.set(Number(entry), Number(fields[1]));
  }
  const below = (pid: number): boolean => {
    for (let at = pid, hops = 0; at > 1 && hops < 64; at = parents.get(at) ?? 0, hops += 1)
      if (at === root) return true;
    return false;
  };
  for (const pid of parents.keys()) if (pid !== root && below(pid)) each.set(pid, await cpuMs(pid).catch(() => 0));
  return each;
}

interface CpuReading {
  program: number;
  tree: Map<number, number>;
  at: number;
}
// The program's own figure is its entry of the tree, read at the same moment.
const readCpu = async (pid: number): Promise<CpuReading> => {
  const tree = await treeCpuMs(pid);
  return { program: tree.get(pid) ?? 0, tree, at: Date.now() };
};
// The CPU between two readings: the program's, and with every process of
// its tree (one that started meanwhile with all it used; one that ended
// meanwhile is left out).
const cpuBetween = (from: CpuReading, to: CpuReading) => {
  let tree = 0;
  for (const [pid, used] of to.tree) tree += used - (from.tree.get(pid) ?? 0);
  return { program: to.program - from.program, tree, seconds: (to.at - from.at) / 1000 };
};

describe.skipIf(!canRunProgram)("live region translation in the real program", () => {
  const programTemp = mkdtempSync(join(tmpdir(), "velquist-bench-region-tmp-"));
  const session = useProgramWithFakeModel("velquist-bench-region-", {
    desktopControl: true,
    env: { TMPDIR: programTemp },
  });

  it("reports the change-to-overlay latency and the CPU of an unchanged region", { timeout: 900_000 }, () =>
    session.drive(async (page) => {
      const { fake, program } = session;
      await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 60_000 });
      await pickLoopbackTranslator(page, fake);
      const desktop = await connectDesktopControl(program);
      let viewer: number | undefined;
      const showLine = async ({ text, x }: { text: string; x: number }) => {
        if (viewer !== undefined) await desktop.call("app.stop", { pid: viewer });
        viewer = (
          await desktop.call<{ pid: number }>("app.start", {
            image_path: "C:\\Program Files\\Player\\player.exe",
            windows: [
              {
                class: "PlayerWindow",
                title: "Player",
                control: "image",
                rect: viewerRect,
                drawnText: [{ text, font: "sans", pixelSize: 28, x, y: 20 }],
              },
            ],
          })
        ).pid;
      };
      // Once a person no longer sees the line's own ink: its translation lies over it.
      const overlayCovers = async (limitMs = 30_000): Promise<void> => {
        const until = Date.now() + limitMs;
        while (Date.now() < until) {
          const original = darkPixels(await grabScreen(desktop, lineArea));
          const shown = darkPixels(await grabScreen(desktop, lineArea, true));
          if (original.size > 50 && overlap(original, shown) < original.size * 0.6) return;
          await pause(5);
        }
        throw new Error("the overlay did not follow the change");
      };

      await showLine(lines[0]!);
      // The program at rest first, to tell what the watching adds.
      await pause(1000);
      const idleFrom = await readCpu(program.pid);
      await pause(10_000);
      const idle = cpuBetween(idleFrom, await readCpu(program.pid));
      const idleCpuPerSecond = idle.program / idle.seconds;
      const idleTreePerSecond = idle.tree / idle.seconds;
      await pickViewerLineRegion(desktop);
      await overlayCovers();

      // An unchanged region: the CPU over ten seconds.
      await pause(1000);
      const unchangedFrom = await readCpu(program.pid);
      const requestsBefore = fake.received.length;
      await pause(10_000);
      const unchanged = cpuBetween(unchangedFrom, await readCpu(program.pid));
      const unchangedCpuPerSecond = unchanged.program / unchanged.seconds;
      const unchangedTreePerSecond = unchanged.tree / unchanged.seconds;
      const unchangedRequests = fake.received.length - requestsBefore;
      // A frame every 300 ms after the last one's end: at most this many a second.
      const framesPerSecond = 1000 / 300;

      const latencies: number[] = [];
      for (let change = 1; change <= changes; change += 1) {
        await showLine(lines[change % lines.length]!);
        const changedAt = Date.now();
        await overlayCovers();
        latencies.push(Date.now() - changedAt);
        await pause(500);
      }

      // What a changed frame costs, apart from the screen polls above (each
      // a grab in the program): the CPU from just after a change until its
      // translation was asked for and drawn (no other frame is taken while
      // one is read; the next one may be in it).
      const changedProgram: number[] = [];
      const changedTree: number[] = [];
      for (let change = 1; change <= cpuChanges; change += 1) {
        const asked = fake.received.length;
        await showLine(lines[change % lines.length]!);
        const from = await readCpu(program.pid);
        const until = Date.now() + 30_000;
        while (fake.received.length === asked) {
          if (Date.now() > until) throw new Error("the change was not translated");
          await pause(5);
        }
        // The answer drawn: well within a frame period.
        await pause(300);
        const used = cpuBetween(from, await readCpu(program.pid));
        changedProgram.push(used.program);
        changedTree.push(used.tree);
        await pause(500);
      }
      const ms = (value: number) => value.toFixed(1);
      console.log(
        [
          `change to overlay (${changes} changes): median ${median(latencies)} ms, p90 ${p90(latencies)} ms, slowest ${Math.max(...latencies)} ms`,
          `unchanged region: program CPU ${ms(unchangedCpuPerSecond)} ms per second against ${ms(idleCpuPerSecond)} at rest (a frame every 300 ms plus its capture), at least ${ms(unchangedCpuPerSecond / framesPerSecond)} ms a frame, ${ms((unchangedCpuPerSecond - idleCpuPerSecond) / framesPerSecond)} above rest; with the browser ${ms(unchangedTreePerSecond)} ms per second against ${ms(idleTreePerSecond)} at rest, at least ${ms(unchangedTreePerSecond / framesPerSecond)} ms a frame, ${ms((unchangedTreePerSecond - idleTreePerSecond) / framesPerSecond)} above rest; ${unchangedRequests} model requests`,
          `changed frame (recognition, translation, drawing; ${cpuChanges} changes): program CPU median ${ms(median(changedProgram))} ms, with the browser median ${ms(median(changedTree))} ms`,
        ].join("\n"),
      );
    }),
  );
});
