import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Call = [string, unknown];

// A page with the shell bridge whose answers the test releases, and a clock
// whose intervals the test fires.
function installPage(): { calls: Call[]; release: () => void } {
  const calls: Call[] = [];
  const held: Array<() => void> = [];
  vi.stubGlobal("window", {
    location: { pathname: "/index.html" },
    __VELQUIST_INTERNALS__: {
      invoke: (cmd: string, args: unknown) => {
        calls.push([cmd, args]);
        if (cmd === "debug_report_webview_heartbeat") return Promise.resolve(null);
        return new Promise((resolve) => held.push(() => resolve(null)));
      },
    },
  });
  return { calls, release: () => held.splice(0).forEach((answer) => answer()) };
}

function fakeClock(startMs: number) {
  let now = startMs;
  const ticks = new Map<number, () => void>();
  return {
    clock: { now: () => now, every: (intervalMs: number, tick: () => void) => void ticks.set(intervalMs, tick) },
    fire(intervalMs: number, atMs: number) {
      now = atMs;
      ticks.get(intervalMs)?.();
    },
  };
}

function reports(calls: Call[]) {
  return calls
    .filter(([cmd]) => cmd === "debug_report_webview_heartbeat")
    .map(([, args]) => (args as { payload: Record<string, unknown> }).payload);
}

describe("main heartbeats", () => {
  beforeEach(() => vi.unstubAllGlobals());
  afterEach(() => vi.unstubAllGlobals());

  it("reports every 30 s with the timer's delay and the calls still waiting", async () => {
    vi.resetModules();
    const page = installPage();
    const { invoke } = await import("../../src/core/bridge");
    const { startMainHeartbeats } = await import("../../src/core/heartbeat");
    const time = fakeClock(1_000);
    startMainHeartbeats(time.clock);
    void invoke("storageReady");
    time.fire(30_000, 32_250);
    const [first] = reports(page.calls);
    expect(first).toMatchObject({
      label: "main",
      path: "/index.html",
      kind: "heartbeat",
      uptimeS: 32,
      tickDelayMs: 1_250,
      inFlightRpcCount: 1,
    });
    expect(first?.inFlightRpcSummary).toMatch(/^1\[\d+\(storage_ready,\d+ms\)\]$/);
    page.release();
    await Promise.resolve();
    await Promise.resolve();
    time.fire(30_000, 62_000);
    expect(reports(page.calls)[1]).toMatchObject({ tickDelayMs: -250, inFlightRpcCount: 0, inFlightRpcSummary: null });
  });

  it("sends the 5 s tick with its delay over 5 s and no calls", async () => {
    vi.resetModules();
    const page = installPage();
    const { startMainHeartbeats } = await import("../../src/core/heartbeat");
    const time = fakeClock(0);
    startMainHeartbeats(time.clock);
    time.fire(5_000, 5_010);
    time.fire(5_000, 13_010);
    expect(reports(page.calls)).toEqual([
      expect.objectContaining({ kind: "heartbeat-5s", tickDelayMs: 10, inFlightRpcCount: 0, inFlightRpcSummary: null }),
      expect.objectContaining({ kind: "heartbeat-5s", tickDelayMs: 3_000, uptimeS: 13 }),
    ]);
  });

  it("counts every resize and writes at most one line per 250 ms", async () => {
    vi.resetModules();
    installPage();
    const { createResizeTrace } = await import("../../src/core/heartbeat");
    let now = 1_000;
    const lines: string[] = [];
    const trace = createResizeTrace(
      () => now,
      (line) => lines.push(line),
    );
    const size = (width: number) => ({
      inner: { width, height: 600 },
      visual: { width: width - 0.4, height: 600 },
      scale: 1.5,
    });
    for (const [at, width] of [
      [1_000, 800],
      [1_100, 810],
      [1_249, 820],
      [1_250, 830],
      [1_400, 840],
    ] as const) {
      now = at;
      trace(size(width));
    }
    expect(lines).toEqual([
      "[webview-resize] label=main count=1 inner=800x600 visual=800x600 scale=1.5",
      "[webview-resize] label=main count=4 inner=830x600 visual=830x600 scale=1.5",
    ]);
  });
});
