import { describe, expect, it } from "vitest";
import { Analytics, screenPath } from "../../src/observability/analytics";
import { AnalyticsClient, cleanParams, type AnalyticsDestination } from "../../src/observability/analyticsClient";
import { ga4Destination } from "../../src/observability/analyticsDestinations";
import { ConsentSnapshot } from "../../src/observability/consent";
import { scrubCrashEvent } from "../../src/observability/crashEventScrubber";
import { CrashReporting } from "../../src/observability/crashReporting";
import { compareSemver, versionChangeType } from "../../src/observability/semverOrder";

const settle = async () => {
  for (let i = 0; i < 20; i += 1) await Promise.resolve();
};

describe("consent snapshot", () => {
  it("is false until read, and a change announced during the read wins", async () => {
    let announce: (value: boolean) => void = () => {};
    let release: (value: boolean) => void = () => {};
    const consent = new ConsentSnapshot({
      read: () => new Promise((done) => (release = done)),
      write: async () => {},
      onChanged: async (handler) => ((announce = handler), () => {}),
    });
    expect(consent.enabled).toBe(false);
    const started = consent.initialize();
    await settle();
    announce(true);
    release(false);
    await started;
    expect(consent.enabled).toBe(true);
  });

  it("counts a failed read as no consent", async () => {
    const consent = new ConsentSnapshot({
      read: () => Promise.reject(new Error("x")),
      write: async () => {},
      onChanged: async () => () => {},
    });
    await consent.initialize();
    expect(consent.enabled).toBe(false);
  });
});

describe("crash reporting", () => {
  it("loads nothing with consent off and loads once when turned on twice quickly", async () => {
    let loads = 0;
    let closed = 0;
    const crash = new CrashReporting(
      async () => ((loads += 1), { close: async () => void (closed += 1) }),
      "http://k@127.0.0.1:1/1",
      async () => "1.0.0",
      () => {},
    );
    await crash.apply(false);
    expect(loads).toBe(0);
    void crash.apply(true);
    await crash.apply(true);
    expect(loads).toBe(1);
    await crash.apply(false);
    expect(closed).toBe(1);
    expect(crash.latestAcceptedEventId()).toBeNull();
  });

  it("keeps only the stack shape of a crash event", () => {
    const event = scrubCrashEvent({
      event_id: "e1",
      message: "failed at C:\\Users\\ana\\secret.txt",
      user: { id: "ana" },
      breadcrumbs: [{ message: "typed a password" }],
      request: { url: "http://velquist.localhost/?q=1" },
      tags: { a: "b" },
      exception: {
        values: [
          {
            type: "Error",
            value: "cannot open /home/ana/notes.txt",
            module: "m",
            stacktrace: {
              frames: [
                {
                  filename: "http://velquist.localhost/assets/core-abc.js?x=1#y",
                  abs_path: "http://velquist.localhost/assets/core-abc.js",
                  context_line: "secret()",
                  vars: { a: 1 },
                  lineno: 3,
                },
              ],
            },
          },
        ],
      },
      threads: { values: [{ name: "worker", stacktrace: { frames: [{ filename: "C:\\app\\x.js" }] } }] },
    });
    expect(event).toEqual({
      event_id: "e1",
      message: "[redacted error message]",
      exception: {
        values: [
          {
            type: "Error",
            value: "[redacted error value]",
            stacktrace: { frames: [{ filename: "core-abc.js", lineno: 3 }] },
          },
        ],
      },
      threads: { values: [{ stacktrace: { frames: [{ filename: "x.js" }] } }] },
    });
  });
});

describe("semantic version order", () => {
  it("orders releases and pre-releases", () => {
    const cases: Array<[string, string, string]> = [
      ["1.2.0", "1.2.0-beta.3", "upgrade"],
      ["1.2.0", "1.10.0", "downgrade"],
      ["1.0.0-alpha.1", "1.0.0-alpha", "upgrade"],
      ["1.0.0-alpha.beta", "1.0.0-alpha.1", "upgrade"],
      ["1.0.0", "1.0.0", "unknown"],
      ["1.0", "1.0.0", "unknown"],
    ];
    for (const [current, previous, change] of cases)
      expect(versionChangeType(current, previous), `${current} after ${previous}`).toBe(change);
    expect(compareSemver("2.0.0+build", "2.0.0")).toBe(0);
  });
});

function recordingDestination(
  name: "ga4" | "posthog",
  sent: Array<[string, string, Record<string, unknown>]>,
): AnalyticsDestination {
  let enabled = false;
  return {
    name,
    send: (event, params) => (enabled ? (sent.push([name, event, params]), true) : false),
    setEnabled: (value) => void (enabled = value),
    identify: () => {},
    resetIdentity: () => {},
  };
}

function analyticsFixture(options: { consent: boolean; checkpoint?: string; daily?: string }) {
  const sent: Array<[string, string, Record<string, unknown>]> = [];
  const storage = new Map<string, string>();
  if (options.daily) storage.set("velquist.analytics.last_app_active_daily", options.daily);
  let checkpoint = options.checkpoint;
  let consent = options.consent;
  const client = new AnalyticsClient(
    [recordingDestination("ga4", sent), recordingDestination("posthog", sent)],
    () => ({ app_version: "1.2.0", platform: "win32" }),
    () => {},
  );
  const analytics = new Analytics({
    client,
    consent: () => consent,
    appVersion: async () => "1.2.0",
    readCheckpoint: () => checkpoint,
    writeCheckpoint: async (version) => void (checkpoint = version),
    storage: { getItem: (key) => storage.get(key) ?? null, setItem: (key, value) => void storage.set(key, value) },
    locale: () => "en",
    today: () => "2026-12-16",
    origin: "http://velquist.localhost",
    every: () => () => {},
    lifecycle: () => {},
  });
  return {
    analytics,
    sent,
    storage,
    checkpoint: () => checkpoint,
    setConsent: (value: boolean) => (consent = value),
    events: () => [...new Set(sent.map(([, event]) => event))],
  };
}

describe("analytics start", () => {
  it("sends nothing without consent but still moves the version checkpoint", async () => {
    const fixture = analyticsFixture({ consent: false, checkpoint: "1.1.0" });
    await fixture.analytics.start();
    expect(fixture.sent).toEqual([]);
    expect(fixture.checkpoint()).toBe("1.2.0");
  });

  it("sends first launch, launch, the version change, daily activity and the main screen once", async () => {
    const fixture = analyticsFixture({ consent: true, checkpoint: "1.2.0-beta.3" });
    await fixture.analytics.start();
    expect(fixture.events()).toEqual([
      "first_launch",
      "app_launch",
      "app_version_changed",
      "app_active_daily",
      "screen_view",
      "page_view",
    ]);
    expect(fixture.sent.find(([, event]) => event === "app_version_changed")![2]).toMatchObject({
      previous_app_version: "1.2.0-beta.3",
      version_change_type: "upgrade",
      app_version: "1.2.0",
    });
    expect(fixture.checkpoint()).toBe("1.2.0");
    const count = fixture.sent.length;
    fixture.analytics.screenView("main", { surface: "main" }, "launch");
    expect(fixture.sent.length).toBe(count);
  });

  it("sends no first launch when a daily-activity date is already stored", async () => {
    const fixture = analyticsFixture({ consent: true, daily: "2026-12-01" });
    await fixture.analytics.start();
    expect(fixture.events()).not.toContain("first_launch");
    expect(fixture.storage.get("velquist.analytics.first_launch_sent")).toBe("1");
  });

  it("stops sending once consent is withdrawn", async () => {
    const fixture = analyticsFixture({ consent: true });
    await fixture.analytics.start();
    fixture.setConsent(false);
    await fixture.analytics.consentChanged(false);
    const count = fixture.sent.length;
    fixture.analytics.track("translation_triggered", { engine_count: 1 });
    expect(fixture.sent.length).toBe(count);
  });

  it("keeps only plain values and lets the page properties win", () => {
    expect(cleanParams({ a: "", b: "x", c: 1, d: Number.NaN, e: false, f: null, g: { h: 1 } })).toEqual({
      b: "x",
      c: 1,
      e: false,
    });
    const cases: Array<[string, string]> = [
      ["main", "/main"],
      ["  /history page ", "/history-page"],
      ["", "/main"],
      ["a.b", "/a-b"],
    ];
    for (const [screen, path] of cases) expect(screenPath(screen)).toBe(path);
  });
});

describe("the analytics.track bus command", () => {
  it("is the main window's, sent from the other windows, and takes {event, props}", async () => {
    const { analyticsBusCommands } = await import("../../src/observability/analyticsBus");
    const [track, ...others] = analyticsBusCommands();
    expect(others).toEqual([]);
    expect(track!.id).toBe("analytics.track");
    expect([...track!.senders].sort()).toEqual(["capsule", "ocr", "region-translation-toolbar", "translation"]);
    const context = {} as Parameters<typeof track.run>[1];
    expect(() => track!.run({ props: {} }, context)).toThrow("event must be a non-empty text");
    expect(() => track!.run({ event: "" }, context)).toThrow("event must be a non-empty text");
    // Before observability started (and so without consent) nothing is sent.
    expect(track!.run({ event: "translation_triggered", props: { host: "desktop" } }, context)).toBeNull();
  });
});

describe("the measurement destination", () => {
  it("sends only while enabled, and a send that fails later says which event failed", async () => {
    const cases = [
      { name: "delivered", post: async () => ({ ok: true }), lines: [] },
      {
        name: "refused",
        post: async () => Promise.reject(new TypeError("Failed to fetch")),
        lines: ["[analytics] destination=ga4 event=app_launch status=failed"],
      },
    ];
    for (const c of cases) {
      const urls: string[] = [];
      const lines: string[] = [];
      const stored = new Map<string, string>();
      const destination = ga4Destination({
        measurementId: "G-TEST",
        endpoint: "https://collect.invalid/mp/collect",
        storage: { getItem: (key) => stored.get(key) ?? null, setItem: (key, value) => void stored.set(key, value) },
        post: (url) => (urls.push(url), c.post()),
        step: (line) => lines.push(line),
      });
      expect(destination.send("app_launch", {}), c.name).toBe(false);
      destination.setEnabled(true);
      expect(destination.send("app_launch", { session_count: 1 }), c.name).toBe(true);
      await settle();
      expect(urls, c.name).toHaveLength(1);
      expect(new URL(urls[0]!).searchParams.get("en"), c.name).toBe("app_launch");
      expect(lines, c.name).toEqual(c.lines);
    }
  });
});
