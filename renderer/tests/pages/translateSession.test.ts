import { describe, expect, it } from "vitest";
import {
  createTranslateSession,
  runFailureOf,
  serviceSilenceLimitMs,
  silentServiceFailure,
  type RunRequest,
} from "../../src/pages/translate/translateSession";
import type { StreamEvent } from "../../src/translation/run/resultStream";

// The session over a recording engine and a clock the test moves.
function harness() {
  const requests: RunRequest[] = [];
  const cancelled: string[] = [];
  let listener: ((event: StreamEvent) => void) | undefined;
  let now = 0;
  const timers: Array<{ at: number; run: () => void; live: boolean }> = [];
  let ids = 0;
  const session = createTranslateSession({
    translate: async (request) => void requests.push(request),
    // The engine's cancellation ends its stream with a last "done".
    cancel: (id) => {
      cancelled.push(id);
      listener?.({ name: "translate:done", payload: { correlationId: id }, targets: ["main"] });
    },
    onStream: (next) => {
      listener = next;
      return () => (listener = undefined);
    },
    schedule: (run, ms) => {
      const timer = { at: now + ms, run, live: true };
      timers.push(timer);
      return () => (timer.live = false);
    },
    now: () => now,
    newId: () => `run-${++ids}`,
  });
  const advance = (ms: number) => {
    now += ms;
    for (const timer of timers) {
      if (timer.live && timer.at <= now) {
        timer.live = false;
        timer.run();
      }
    }
  };
  const send = (name: StreamEvent["name"], payload: Record<string, unknown>) =>
    listener?.({ name, payload, targets: ["main"] });
  const liveTimers = () => timers.filter((timer) => timer.live).length;
  return { session, requests, cancelled, advance, send, timers, liveTimers };
}

const result = (correlationId: string, sourceId: string, text: string) =>
  ["translate:result", { correlationId, sourceId, result: { type: "text", text } }] as const;
const status = (correlationId: string, sourceId: string, value: string) =>
  ["translate:status", { correlationId, sourceId, status: value }] as const;

describe("the Translate section's session", () => {
  it("keeps the text, languages and service as they were edited", () => {
    const { session } = harness();
    session.edit({ text: "Hello", source: "en", target: "ja", serviceRef: "svc-a" });
    expect(session.get()).toMatchObject({ text: "Hello", source: "en", target: "ja", serviceRef: "svc-a" });
  });

  it("routes a default-set run through the set, each fallback service shown once its turn comes", () => {
    const cases = [
      { oneAfterAnother: true, first: ["google"], afterTurn: ["google", "bing"] },
      { oneAfterAnother: false, first: ["google", "bing", "llm"], afterTurn: ["google", "bing", "llm"] },
    ];
    for (const testCase of cases) {
      const { session, requests, send } = harness();
      session.edit({ text: "Hello", target: "fr" });
      session.translateWithDefaultSet({
        refKeys: ["google", "bing", "llm"],
        oneAfterAnother: testCase.oneAfterAnother,
      });
      expect(requests[0], String(testCase.oneAfterAnother)).toMatchObject({
        capabilityInstanceRefKeys: ["google", "bing", "llm"],
        defaultRouting: true,
      });
      expect(session.get().order).toEqual(testCase.first);
      send(...status("run-1", "google", "loading"));
      send("translate:error", { correlationId: "run-1", sourceId: "google", failure: { message: "HTTP 503" } });
      send(...status("run-1", "bing", "loading"));
      send(...result("run-1", "bing", "Bonjour"));
      send(...status("run-1", "bing", "done"));
      send("translate:done", { correlationId: "run-1" });
      const { order, views } = session.get();
      expect(order, String(testCase.oneAfterAnother)).toEqual(testCase.afterTurn);
      expect(views.google?.status).toBe("error");
      expect(views.bing).toMatchObject({ status: "done", blocks: [{ type: "text", text: "Bonjour" }] });
      // The third never had its turn in a fallback run, so it is not shown.
      expect("llm" in views, String(testCase.oneAfterAnother)).toBe(!testCase.oneAfterAnother);
    }
  });

  it("asks for a service first when the default set routes to none", () => {
    const { session, requests } = harness();
    session.edit({ text: "Hello" });
    session.translateWithDefaultSet({ refKeys: [], oneAfterAnother: true });
    expect(session.get().configureFirst).toBe(true);
    expect(requests).toEqual([]);
  });

  it("asks for a service first when none is chosen, and runs nothing", () => {
    const { session, requests } = harness();
    session.edit({ text: "Hello" });
    session.translate([]);
    expect(session.get().configureFirst).toBe(true);
    expect(requests).toEqual([]);
  });

  it("sends the run with the chosen languages, a detected source as null", () => {
    const { session, requests } = harness();
    session.edit({ text: "Hello", target: "fr" });
    session.translate(["svc-a"]);
    expect(requests).toEqual([
      {
        correlationId: "run-1",
        text: "Hello",
        sourceLang: null,
        targetLang: "fr",
        capabilityInstanceRefKeys: ["svc-a"],
        forceRefresh: false,
      },
    ]);
  });

  interface Case {
    name: string;
    events: ReadonlyArray<readonly [StreamEvent["name"], Record<string, unknown>]>;
    waitMs: number;
    statuses: Record<string, string>;
    cancelledRun: boolean;
  }
  const cases: Case[] = [
    {
      name: "a service that answers in time is done",
      events: [
        result("run-1", "a", "Bonjour"),
        status("run-1", "a", "done"),
        result("run-1", "b", "Salut"),
        status("run-1", "b", "done"),
      ],
      waitMs: serviceSilenceLimitMs * 2,
      statuses: { a: "done", b: "done" },
      cancelledRun: false,
    },
    {
      name: "silence past the bound ends the silent service, not the one that answered",
      events: [result("run-1", "a", "Bonjour"), status("run-1", "a", "done")],
      waitMs: serviceSilenceLimitMs,
      statuses: { a: "done", b: "error" },
      cancelledRun: true,
    },
    {
      name: "silence just under the bound ends nothing",
      events: [],
      waitMs: serviceSilenceLimitMs - 1,
      statuses: { a: "loading", b: "loading" },
      cancelledRun: false,
    },
    {
      name: "events of another run neither show nor hold the bound",
      events: [result("run-0", "a", "Old")],
      waitMs: serviceSilenceLimitMs,
      statuses: { a: "error", b: "error" },
      cancelledRun: true,
    },
  ];
  it.each(cases)("$name", ({ events, waitMs, statuses, cancelledRun }) => {
    const { session, cancelled, advance, send } = harness();
    session.edit({ text: "Hello" });
    session.translate(["a", "b"]);
    for (const [name, payload] of events) send(name, payload);
    advance(waitMs);
    const state = session.get();
    expect(Object.fromEntries(Object.entries(state.views).map(([id, view]) => [id, view.status]))).toEqual(statuses);
    expect(cancelled.includes("run-1")).toBe(cancelledRun);
    for (const [id, shown] of Object.entries(statuses)) {
      if (shown === "error") expect(state.views[id]!.failure).toEqual(silentServiceFailure);
    }
    if (cancelledRun) expect(state.running).toBeNull();
  });

  it("a streaming service that keeps sending is not ended however long it runs", () => {
    const { session, advance, send } = harness();
    session.edit({ text: "Hello" });
    session.translate(["a"]);
    for (let step = 0; step < 10; step += 1) {
      advance(serviceSilenceLimitMs - 1);
      send(...result("run-1", "a", "x".repeat(step + 1)));
    }
    expect(session.get().views.a!.status).toBe("loading");
  });

  it("a press tells the page once, with the run's services loading and the run under way", () => {
    const { session } = harness();
    session.edit({ text: "Hello" });
    const seen: Array<{ running: string | null; order: string[]; statuses: string[] }> = [];
    session.subscribe(() => {
      const state = session.get();
      seen.push({
        running: state.running,
        order: state.order,
        statuses: Object.values(state.views).map((view) => view.status),
      });
    });
    session.translate(["a", "b"]);
    expect(seen).toEqual([{ running: "run-1", order: ["a", "b"], statuses: ["loading", "loading"] }]);
  });

  it("a run's events keep one silence timer between them, and the bound still counts from the last event", () => {
    const { session, advance, send, timers, liveTimers } = harness();
    session.edit({ text: "Hello" });
    session.translate(["a"]);
    for (let step = 0; step < 20; step += 1) send(...result("run-1", "a", "x".repeat(step + 1)));
    expect(timers).toHaveLength(1);
    advance(serviceSilenceLimitMs / 2);
    send(...result("run-1", "a", "more"));
    // The first timer fires at the bound from the press, half a bound after the last event.
    advance(serviceSilenceLimitMs / 2);
    expect(session.get().views.a!.status).toBe("loading");
    expect(liveTimers()).toBe(1);
    advance(serviceSilenceLimitMs / 2 - 1);
    expect(session.get().views.a!.status).toBe("loading");
    advance(1);
    expect(session.get().views.a!.status).toBe("error");
    expect(liveTimers()).toBe(0);
  });

  it("cancel ends the run and shows its loading services as cancelled, whatever the cancellation still sends", () => {
    const { session, cancelled } = harness();
    session.edit({ text: "Hello" });
    session.translate(["a"]);
    session.cancel();
    expect(cancelled).toEqual(["run-1"]);
    expect(session.get().views.a!.status).toBe("cancelled");
    expect(session.get().running).toBeNull();
  });

  it("a new press ends the run before it, unless that run has ended already", () => {
    const cases = [
      { name: "still running", events: [result("run-1", "a", "Bon")], cancelled: ["run-1"] },
      {
        name: "ended",
        events: [result("run-1", "a", "Bonjour"), ["translate:done", { correlationId: "run-1" }] as const],
        cancelled: [],
      },
      {
        name: "another run's end",
        events: [["translate:done", { correlationId: "run-0" }] as const],
        cancelled: ["run-1"],
      },
    ];
    for (const testCase of cases) {
      const { session, cancelled, requests, send } = harness();
      session.edit({ text: "Hello" });
      session.translate(["a"]);
      for (const [name, payload] of testCase.events) send(name, payload);
      session.translate(["a"]);
      expect(cancelled, testCase.name).toEqual(testCase.cancelled);
      expect(requests.map((request) => request.correlationId)).toEqual(["run-1", "run-2"]);
      expect(session.get().running).toBe("run-2");
    }
  });

  it("tells its listeners of an event only when it changes what is shown", () => {
    const { session, send } = harness();
    session.edit({ text: "Hello" });
    session.translate(["a"]);
    let notified = 0;
    session.subscribe(() => (notified += 1));
    const shown = session.get();
    const cases: Array<{
      name: string;
      event: readonly [StreamEvent["name"], Record<string, unknown>];
      notifies: number;
    }> = [
      { name: "init", event: ["translate:init", { correlationId: "run-1", sourceIds: ["a"] }] as const, notifies: 0 },
      {
        name: "a first loading",
        event: [
          "translate:status-batch",
          { correlationId: "run-1", statuses: [{ sourceId: "a", status: "loading" }] },
        ] as const,
        notifies: 0,
      },
      { name: "a result", event: result("run-1", "a", "Bonjour"), notifies: 1 },
      {
        name: "its end",
        event: [
          "translate:status-batch",
          { correlationId: "run-1", statuses: [{ sourceId: "a", status: "done" }] },
        ] as const,
        notifies: 1,
      },
    ];
    for (const testCase of cases) {
      notified = 0;
      send(...testCase.event);
      expect(notified, testCase.name).toBe(testCase.notifies);
    }
    expect(shown.views.a!.status).toBe("loading");
    expect(session.get().views.a).toMatchObject({ status: "done", blocks: [{ type: "text", text: "Bonjour" }] });
  });

  it("a retry runs the one service again with a forced refresh", () => {
    const { session, requests, send } = harness();
    session.edit({ text: "Hello" });
    session.translate(["a", "b"]);
    send(...status("run-1", "a", "done"));
    session.retry("b");
    expect(requests[1]).toMatchObject({ capabilityInstanceRefKeys: ["b"], forceRefresh: true });
    expect(session.get().views.a!.status).toBe("done");
    expect(session.get().views.b!.status).toBe("loading");
  });

  it("shows an engine that could not run in the program's words, its own text only for a developer", async () => {
    const cases = [
      {
        name: "a raw engine error",
        error: new Error("The extension runtime is not running in this window."),
        developerMode: false,
        shown: { message: "translate.runFailed" },
      },
      {
        name: "the same for a developer",
        error: new Error("The extension runtime is not running in this window."),
        developerMode: true,
        shown: { message: "translate.runFailed", details: "The extension runtime is not running in this window." },
      },
      {
        name: "an error that is the catalogue's key",
        error: new Error("translation.invalidDefaultSetStrategy"),
        developerMode: true,
        shown: { message: "translation.invalidDefaultSetStrategy" },
      },
    ];
    for (const testCase of cases) {
      expect(runFailureOf(testCase.error, testCase.developerMode), testCase.name).toEqual({
        ...testCase.shown,
        diagnostics: { code: "TRANSLATION_RUN_FAILED" },
      });
    }
    // Through the session: every shown service carries it.
    const session = createTranslateSession({
      translate: () => Promise.reject(new Error("database is locked")),
      cancel: () => {},
      onStream: () => () => {},
      schedule: () => () => {},
      now: () => 0,
      newId: () => "run-1",
      developerMode: () => false,
    });
    session.edit({ text: "Hello", serviceRef: "svc-a" });
    session.translate(["svc-a"]);
    await Promise.resolve();
    await Promise.resolve();
    expect(session.get().views["svc-a"]).toMatchObject({
      status: "error",
      failure: { message: "translate.runFailed" },
    });
  });
});
