// Benchmark: the CPU of one unchanged tick of a live region (a frame every
// 300 ms whose pixels stay the same) in the whole process tree of the real
// program (the program and every process of its browser), above the same
// program at rest with no region open; each thread's share, so that the
// program's own threads, its page's renderer and the browser's routing can
// be told apart. Beside it, in turn each round: an earlier build, when
// VELQUIST_BENCH_BEFORE names one, and a floor that carries the same bytes
// without the program: a plain page of a bare browser of the same kind,
// started with the program's own switches, that every 300 ms after the last
// answer sends the same two calls (the frame's capture, then its lease's
// release) through a DevTools binding and is answered with texts of the same
// size through `Runtime.callFunctionOn`, by this process, as the program
// answers its page; the floor's native side is this process and not counted.
//
//   VELQUIST_BENCH_BEFORE=<an earlier build's velquist> npx vitest run --config bench/vitest.bench.config.ts bench/regionTick.bench.ts
//
// Each round a new program (or floor browser), a new region session and a
// new line of text in the viewer under it. It reports the figures; it asserts
// nothing.
import { mkdtempSync, rmSync } from "node:fs";
import { readdir, readFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { type ChildProcess, spawn } from "node:child_process";
import type { Readable, Writable } from "node:stream";
import { describe, it } from "vitest";
import { startFakeOpenAi, type FakeOpenAi } from "../tests/e2e/fakeOpenAi";
import { grabScreen, type ScreenRect } from "../tests/e2e/screenPixels";
import {
  canRunProgram,
  connectDesktopControl,
  pickLoopbackTranslator,
  programPath,
  startVelquist,
} from "../tests/e2e/velquistProgram";
import { darkPixels, overlap } from "../tests/e2e/regionRoad";
import { median } from "./benchFigures";
import { programBrowserSwitches } from "./programBrowserSwitches.mjs";
import { pickViewerLineRegion } from "./regionPick";

const before = process.env.VELQUIST_BENCH_BEFORE;
const rounds = Number(process.env.VELQUIST_BENCH_ROUNDS ?? 3);
const restMs = 10_000;
const settleMs = 4_000;
// The collections that follow the session's start (its first frame read,
// translated and drawn) are over before the ticks are measured.
const afterStartMs = 30_000;
// Some 80 ticks of 300 ms each after the last one's end, so that the page's
// collections that the ticks bring about fall in the window in their share.
const tickWindowMs = 24_000;
const tickPeriodMs = 300;
const pause = (ms: number) => new Promise((done) => setTimeout(done, ms));
const viewerRect = { left: 300, top: 900, right: 1300, bottom: 1035 };
const lineArea: ScreenRect = { left: 325, top: 948, right: 1250, bottom: 994 };
const words = ["Guten Morgen", "Vielen Dank", "Bis bald", "Gute Nacht", "Schönen Tag", "Bis morgen", "Danke sehr"];

// Each thread's CPU time (ms, from the scheduler) of the process and every
// process below it, keyed by process, its kind and the thread's name.
async function threadTimes(root: number): Promise<Map<string, number>> {
  const parents = new Map<number, number>();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    const fields = stat.split(") ")[1]?.split(" ");
    if (fields) parents.set(Number(entry), Number(fields[1]));
  }
  const below = (pid: number) => {
    for (let at = pid, hops = 0; at > 1 && hops < 64; at = parents.get(at) ?? 0, hops += 1)
      if (at === root) return true;
    return false;
  };
  const times = new Map<string, number>();
  for (const pid of [...parents.keys()].filter(below)) {
    // The browser's children write their switches as one line.
    const line = (await readFile(`/proc/${pid}/cmdline`, "utf8").catch(() => "")).replaceAll("\0", " ");
    const kind = pid === root && !line.includes("chromium") ? "program" : (/--type=(\S+)/.exec(line)?.[1] ?? "browser");
    for (const task of await readdir(`/proc/${pid}/task`).catch(() => [])) {
      const name = (await readFile(`/proc/${pid}/task/${task}/comm`, "utf8").catch(() => "?")).trim();
      const run = (await readFile(`/proc/${pid}/task/${task}/schedstat`, "utf8").catch(() => "0")).split(" ")[0];
      // Numbered pool threads count as one.
      const key = `${pid} ${kind} ${name.replace(/\d+$/, "")}`;
      times.set(key, (times.get(key) ?? 0) + Number(run) / 1e6);
    }
  }
  return times;
}

// CPU per second of each thread between two readings (a thread that ended
// meanwhile is left out; one that started counts whole).
async function cpuPerSecond(root: number, run: () => Promise<void>): Promise<Map<string, number>> {
  const from = await threadTimes(root);
  const at = performance.now();
  await run();
  const to = await threadTimes(root);
  const seconds = (performance.now() - at) / 1000;
  const rates = new Map<string, number>();
  for (const [key, used] of to) rates.set(key, (used - (from.get(key) ?? 0)) / seconds);
  return rates;
}

// The threads grouped as the note names them; the process ids dropped.
function groupOf(key: string): string {
  const [, kind, ...rest] = key.split(" ");
  const name = rest.join(" ");
  if (kind === "program")
    return name === "velquist"
      ? "program main"
      : name.startsWith("region-translat")
        ? "program overlay"
        : "program other";
  if (kind === "renderer")
    return name === "chromium" || name === "CrRendererMain"
      ? "renderer main"
      : name.startsWith("ThreadPool")
        ? "renderer pool"
        : "renderer other";
  if (kind === "browser") return name === "chromium" ? "browser main" : "browser other";
  return "browser helpers";
}
const groups = [
  "program main",
  "program overlay",
  "program other",
  "renderer main",
  "renderer pool",
  "renderer other",
  "browser main",
  "browser other",
  "browser helpers",
];

// Per tick above rest, by group and in all.
function perTick(rest: Map<string, number>, ticking: Map<string, number>) {
  const sum = (rates: Map<string, number>, group?: string) =>
    [...rates]
      .filter(([key]) => group === undefined || groupOf(key) === group)
      .reduce((all, [, rate]) => all + rate, 0);
  const ticksPerSecond = 1000 / tickPeriodMs;
  const byGroup = new Map(groups.map((group) => [group, (sum(ticking, group) - sum(rest, group)) / ticksPerSecond]));
  return {
    all: (sum(ticking) - sum(rest)) / ticksPerSecond,
    byGroup,
    restPerSecond: sum(rest),
    tickingPerSecond: sum(ticking),
  };
}

type Measured = ReturnType<typeof perTick>;

async function programRound(fake: FakeOpenAi, path: string, word: string): Promise<Measured> {
  const temp = mkdtempSync(join(tmpdir(), "velquist-bench-region-tick-tmp-"));
  let stop: (() => Promise<void>) | undefined;
  try {
    const program = await startVelquist("velquist-bench-region-tick-", (stopper) => (stop = stopper), {
      desktopControl: true,
      env: { TMPDIR: temp },
      programPath: path,
    });
    const page = program.page;
    await page.waitForSelector('[data-page="home"][data-readiness="surface-ready"]', { timeout: 60_000 });
    await pickLoopbackTranslator(page, fake);
    const desktop = await connectDesktopControl(program);
    await desktop.call("app.start", {
      image_path: "C:\\Program Files\\Player\\player.exe",
      windows: [
        {
          class: "PlayerWindow",
          title: "Player",
          control: "image",
          rect: viewerRect,
          drawnText: [{ text: word, font: "sans", pixelSize: 28, x: 30, y: 20 }],
        },
      ],
    });
    // Playwright's own session on the pages is let go: the program in use has none.
    await program.browser.close();
    await pause(settleMs);
    const rest = await cpuPerSecond(program.pid, () => pause(restMs));
    await pickViewerLineRegion(desktop);
    // The translation laid over the line: from here every frame is unchanged.
    const covered = Date.now() + 30_000;
    for (;;) {
      const original = darkPixels(await grabScreen(desktop, lineArea));
      const shown = darkPixels(await grabScreen(desktop, lineArea, true));
      if (original.size > 50 && overlap(original, shown) < original.size * 0.6) break;
      if (Date.now() > covered) throw new Error("the overlay did not cover the line");
      await pause(50);
    }
    await pause(afterStartMs);
    const asked = fake.received.length;
    const ticking = await cpuPerSecond(program.pid, () => pause(tickWindowMs));
    if (fake.received.length !== asked) throw new Error("an unchanged frame was translated");
    return perTick(rest, ticking);
  } finally {
    await stop?.();
    rmSync(temp, { recursive: true, force: true });
  }
}

// The answers' texts as the program's page receives them, of the same size.
function captureAnswer(id: number, revision: number): string {
  const colors = Array.from({ length: 1024 }, (_, at) => [250 - (at % 7), 250, 248]);
  return JSON.stringify({
    kind: "answer",
    id,
    ok: true,
    value: {
      sessionId: crypto.randomUUID(),
      revision,
      frameId: crypto.randomUUID(),
      image: {
        kind: "managed-image",
        assetId: crypto.randomUUID(),
        leaseId: crypto.randomUUID(),
        width: 968,
        height: 97,
        mimeType: "image/bmp",
        byteSize: 375_650,
      },
      width: 968,
      height: 97,
      similarityToPrevious: 1,
      similarityToAccepted: 1,
      appearanceGrid: { columns: 32, rows: 32, colors },
    },
  });
}
const releaseAnswer = (id: number) =>
  JSON.stringify({ kind: "answer", id, ok: true, value: { released: true, deleted: false } });

// The plain page's loop: the same two calls a tick, the next one 300 ms after
// the last answer, each call's text of the program's size.
const floorPage = `<!doctype html><meta charset="utf-8"><title>floor</title><body><p>floor</p><script>
  let next = 1; const pending = new Map();
  globalThis.__floorReceive = (text) => { const m = JSON.parse(text); const done = pending.get(m.id); pending.delete(m.id); if (done) done(m.value); };
  const call = (cmd, payload) => new Promise((done) => { const id = next++; pending.set(id, done); __floorPost(JSON.stringify({ id, cmd, payload })); });
  let revision = 0;
  const region = { x: 312, y: 925, width: 968, height: 97 };
  async function tick() {
    const frame = await call("capture_region_translation_frame", { request: { sessionId: "${"0".repeat(8)}-0000-4000-8000-${"0".repeat(12)}", revision: ++revision, region, acceptedFrameId: "${"1".repeat(8)}-0000-4000-8000-${"0".repeat(12)}" } });
    await call("release_managed_image", { handle: frame.image });
    setTimeout(tick, 300);
  }
  globalThis.__floorStart = () => setTimeout(tick, 0);
</script>`;

// A DevTools client of the floor's own on the browser's pipe, as the
// program's (messages separated by a NUL byte), asking for no more than the
// program asks of its pages.
function pipeClient(browser: ChildProcess) {
  const write = browser.stdio[3] as Writable;
  const read = browser.stdio[4] as Readable;
  let next = 1;
  let pending = "";
  const waiting = new Map<number, (message: Record<string, unknown>) => void>();
  const listeners: ((message: Record<string, unknown>) => void)[] = [];
  read.setEncoding("utf8");
  read.on("data", (chunk: string) => {
    pending += chunk;
    for (let end = pending.indexOf("\0"); end >= 0; end = pending.indexOf("\0")) {
      const message = JSON.parse(pending.slice(0, end)) as Record<string, unknown>;
      pending = pending.slice(end + 1);
      if (typeof message.id === "number") {
        waiting.get(message.id)?.(message);
        waiting.delete(message.id);
      } else for (const listener of listeners) listener(message);
    }
  });
  const send = (method: string, params: unknown, sessionId?: string) => {
    const id = next++;
    write.write(`${JSON.stringify({ id, method, params, ...(sessionId ? { sessionId } : {}) })}\0`);
    return id;
  };
  const call = (method: string, params: unknown, sessionId?: string) =>
    new Promise<Record<string, unknown>>((resolve, reject) => {
      waiting.set(send(method, params, sessionId), (message) =>
        message.error
          ? reject(new Error(JSON.stringify(message.error)))
          : resolve((message.result ?? {}) as Record<string, unknown>),
      );
    });
  return { send, call, onEvent: (listener: (message: Record<string, unknown>) => void) => listeners.push(listener) };
}

async function floorRound(): Promise<Measured> {
  const profile = mkdtempSync(join(tmpdir(), "velquist-bench-region-floor-"));
  const browser = spawn(
    "/usr/bin/chromium",
    ["--remote-debugging-pipe", ...programBrowserSwitches, `--user-data-dir=${profile}`, "about:blank"],
    { stdio: ["ignore", "ignore", "ignore", "pipe", "pipe"] },
  );
  const ended = new Promise((done) => browser.once("exit", done));
  try {
    const devtools = pipeClient(browser);
    const { targetId } = (await devtools.call("Target.createTarget", { url: "about:blank" })) as { targetId: string };
    const { sessionId } = (await devtools.call("Target.attachToTarget", { targetId, flatten: true })) as {
      sessionId: string;
    };
    await devtools.call("Page.enable", {}, sessionId);
    await devtools.call("Runtime.enable", {}, sessionId);
    await devtools.call("Runtime.addBinding", { name: "__floorPost" }, sessionId);
    const { frameTree } = (await devtools.call("Page.getFrameTree", {}, sessionId)) as {
      frameTree: { frame: { id: string } };
    };
    await devtools.call("Page.setDocumentContent", { frameId: frameTree.frame.id, html: floorPage }, sessionId);
    const receiveDeclaration =
      "(text) => { const receive = globalThis.__floorReceive; if (typeof receive !== 'function') return; receive(text); }";
    let revision = 0;
    devtools.onEvent((message) => {
      const params = message.params as { name?: string; payload?: string; executionContextId?: number } | undefined;
      if (message.method !== "Runtime.bindingCalled" || params?.name !== "__floorPost") return;
      const call = JSON.parse(params.payload!) as { id: number; cmd: string };
      const text =
        call.cmd === "capture_region_translation_frame" ? captureAnswer(call.id, ++revision) : releaseAnswer(call.id);
      // Unanswered as the program's answers go: the reply is read and dropped.
      devtools.send(
        "Runtime.callFunctionOn",
        {
          functionDeclaration: receiveDeclaration,
          executionContextId: params.executionContextId,
          arguments: [{ value: text }],
        },
        sessionId,
      );
    });
    const root = browser.pid;
    if (root === undefined) throw new Error("the floor browser did not start");
    await pause(settleMs);
    const rest = await cpuPerSecond(root, () => pause(restMs));
    await devtools.call("Runtime.evaluate", { expression: "__floorStart()" }, sessionId);
    await pause(settleMs);
    const ticking = await cpuPerSecond(root, () => pause(tickWindowMs));
    return perTick(rest, ticking);
  } finally {
    browser.kill("SIGTERM");
    await ended;
    rmSync(profile, { recursive: true, force: true, maxRetries: 5 });
  }
}

describe.skipIf(!canRunProgram)("an unchanged live region tick, the whole process tree", () => {
  it("reports the CPU per unchanged tick above rest, ours against an earlier build and a plain page", {
    timeout: 1_800_000,
  }, async () => {
    const fake = await startFakeOpenAi();
    const figures = new Map<string, Measured[]>([
      ["ours", []],
      ["floor", []],
    ]);
    if (before) figures.set("before", []);
    const loads: string[] = [];
    try {
      for (let round = 0; round < rounds; round += 1) {
        const parts: [string, () => Promise<Measured>][] = [
          ...(before
            ? ([["before", () => programRound(fake, before, words[(round * 3) % words.length]!)]] as const)
            : []),
          ["ours", () => programRound(fake, programPath, words[(round * 3 + 1) % words.length]!)],
          ["floor", floorRound],
        ];
        for (let k = 0; k < parts.length; k += 1) {
          const [name, run] = parts[(round + k) % parts.length]!;
          figures.get(name)!.push(await run());
        }
        loads.push((await readFile("/proc/loadavg", "utf8")).split(" ")[0]!);
      }
    } finally {
      await fake.close();
    }
    const ms = (value: number) => value.toFixed(2);
    const lines = [
      `unchanged tick, CPU above rest (ms per tick, a tick counted every ${tickPeriodMs} ms, so at least this; ${tickWindowMs / 1000} s of ticks against ${restMs / 1000} s at rest; load ${loads.join(", ")}):`,
    ];
    for (const [name, measured] of figures) {
      lines.push(
        `  ${name}: whole tree median ${ms(median(measured.map((each) => each.all)))} (${measured.map((each) => ms(each.all)).join(", ")}); rest ${ms(median(measured.map((each) => each.restPerSecond)))} ms per second`,
      );
      lines.push(
        `    ${groups.map((group) => `${group} ${ms(median(measured.map((each) => each.byGroup.get(group) ?? 0)))}`).join(", ")}`,
      );
    }
    const ratios = (name: string) => figures.get(name)!.map((each, at) => each.all / figures.get("floor")![at]!.all);
    lines.push(`  ours / floor per round: median ${ms(median(ratios("ours")))} (${ratios("ours").map(ms).join(", ")})`);
    if (before)
      lines.push(
        `  before / floor per round: median ${ms(median(ratios("before")))} (${ratios("before").map(ms).join(", ")})`,
      );
    console.log(lines.join("\n"));
  });
});
