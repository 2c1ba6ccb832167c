import { inFlightCalls, invoke } from "./bridge";
import { log } from "./log";

// The main page says every 30 s that its script runs and how late its timer
// fired, and every 5 s how long the last interval really took; the native
// side keeps the latest report for its freeze watchdog.
export const heartbeatIntervalMs = 30_000;
export const tickIntervalMs = 5_000;
export const stallThresholdMs = 7_500;
export const resizeLineIntervalMs = 250;

export interface HeartbeatClock {
  now(): number;
  every(intervalMs: number, tick: () => void): void;
}

const pageClock: HeartbeatClock = {
  now: () => performance.now(),
  every: (intervalMs, tick) => void setInterval(tick, intervalMs),
};

function signed(ms: number): string {
  return ms >= 0 ? `+${ms}` : `${ms}`;
}

// Ages come from the page clock the bridge stamps its calls with.
export function inFlightSummary(nowMs: number = performance.now()): string | null {
  const calls = inFlightCalls();
  if (calls.length === 0) return null;
  const parts = calls.map((call) => `${call.id}(${call.stage},${Math.round(nowMs - call.startedAtMs)}ms)`);
  return `${calls.length}[${parts.join(", ")}]`;
}

function report(kind: string, uptimeS: number, tickDelayMs: number, summary: string | null, count: number) {
  void invoke("debugReportWebviewHeartbeat", {
    payload: {
      label: "main",
      path: window.location.pathname,
      kind,
      uptimeS,
      tickDelayMs,
      inFlightRpcCount: count,
      inFlightRpcSummary: summary,
    },
  }).catch((error: unknown) => log.hotPath("[heartbeat] report failed", error));
}

export interface PageSize {
  readonly inner: { readonly width: number; readonly height: number };
  readonly visual: { readonly width: number; readonly height: number };
  readonly scale: number;
}

// Every resize is counted; a line goes out at most once per 250 ms, so a drag
// of the window's edge does not flood the log while the count stays true.
export function createResizeTrace(now: () => number, step: (line: string) => void): (size: PageSize) => void {
  let count = 0;
  let lastLineAt: number | null = null;
  return (size) => {
    count += 1;
    const at = now();
    if (lastLineAt !== null && at - lastLineAt < resizeLineIntervalMs) return;
    lastLineAt = at;
    const { inner, visual } = size;
    step(
      `[webview-resize] label=main count=${count} inner=${inner.width}x${inner.height} visual=${Math.round(visual.width)}x${Math.round(visual.height)} scale=${size.scale}`,
    );
  };
}

function pageSize(): PageSize {
  const visual = window.visualViewport;
  return {
    inner: { width: window.innerWidth, height: window.innerHeight },
    visual: { width: visual?.width ?? window.innerWidth, height: visual?.height ?? window.innerHeight },
    scale: window.devicePixelRatio,
  };
}

export function startMainHeartbeats(clock: HeartbeatClock = pageClock): void {
  if (typeof window.addEventListener === "function") {
    const trace = createResizeTrace(clock.now, (line) => log.step(line));
    window.addEventListener("resize", () => trace(pageSize()));
  }
  let lastBeat = clock.now();
  clock.every(heartbeatIntervalMs, () => {
    const now = clock.now();
    const tickDelayMs = Math.round(now - lastBeat - heartbeatIntervalMs);
    lastBeat = now;
    const uptimeS = Math.floor(now / 1000);
    const summary = inFlightSummary();
    const count = inFlightCalls().length;
    const line = `[heartbeat] main alive uptime=${uptimeS}s tickDelay=${signed(tickDelayMs)}ms${
      summary === null ? "" : ` inFlight=${summary}`
    }`;
    if (summary !== null || tickDelayMs >= 1000) log.step(line);
    else log.hotPath(line);
    report("heartbeat", uptimeS, tickDelayMs, summary, count);
  });
  let lastTick = clock.now();
  clock.every(tickIntervalMs, () => {
    const now = clock.now();
    const deltaMs = Math.round(now - lastTick);
    lastTick = now;
    const uptimeS = Math.floor(now / 1000);
    if (deltaMs >= stallThresholdMs) log.degraded(`[heartbeat-5s] STALL delta=${deltaMs}ms uptime=${uptimeS}s`);
    else log.hotPath(`[heartbeat-5s] tick uptime=${uptimeS}s delta=${deltaMs}ms`);
    report("heartbeat-5s", uptimeS, deltaMs - tickIntervalMs, null, 0);
  });
}
