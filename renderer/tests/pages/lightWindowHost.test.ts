import { describe, expect, it } from "vitest";
import {
  createLightWindowHost,
  LightWindowSurfaceError,
  type LogFields,
} from "../../src/pages/capsule/lightWindowHost";
import { createSurfaceRegistry, type InputToken } from "../../src/pages/capsule/surfaceRegistry";
import { createFakeLightWindow, settle, type FakeLightWindow } from "../support/fakeLightWindow";

const pointer = (mouseSeq: number): InputToken => ({ order: mouseSeq, source: "pointer", mouseSeq });
const frame = { x: 100, y: 200, width: 200, height: 42 };

function setUp(native: FakeLightWindow = createFakeLightWindow(), delay?: (ms: number) => Promise<"timeout">) {
  const registry = createSurfaceRegistry();
  const lines: string[] = [];
  const records: Array<{ level: "degraded" | "step"; event: string; fields: LogFields; error?: unknown }> = [];
  const backdrops: string[] = [];
  const host = createLightWindowHost({
    invoke: (key, args) => native.invoke(key, args),
    registry,
    setBackdrop: (backdrop) => void backdrops.push(backdrop),
    degraded: (event, fields, error) => {
      lines.push(event);
      records.push({ level: "degraded", event, fields, ...(error !== undefined ? { error } : {}) });
    },
    step: (event, fields) => {
      lines.push(event);
      records.push({ level: "step", event, fields });
    },
    ...(delay ? { delay } : {}),
  });
  const acquire = (surface: "capsule" | "mini" | "toast", token: InputToken = pointer(1)) => {
    const acquired = registry.replaceSurface(surface, token);
    if (acquired.status !== "acquired") throw new Error(acquired.status);
    return acquired.instance;
  };
  const dismissLines = () => records.filter((r) => r.event === "[light-window-dismiss]").map((r) => r.fields);
  return { native, registry, host, lines, records, dismissLines, backdrops, acquire };
}

describe("light-window host", () => {
  it("reveals guarded by the lifecycle it read and remembers it for the owner", async () => {
    const { native, host, acquire } = setUp();
    const capsule = acquire("capsule");
    const lifecycle = await host.revealAt(capsule, frame, { expected: "current", requiresKeyboardFocus: false });
    expect(lifecycle).toEqual({ version: 2, intent: "show" });
    expect(native.keys()).toEqual([
      "setLightWindowHostVisualState",
      "getWindowLifecycleState",
      "positionAndRevealLightWindowIfLifecycleCurrent",
    ]);
    expect(native.calls[2]!.args).toMatchObject({
      label: "capsule",
      ...frame,
      commitReveal: true,
      expectedVersion: 1,
      expectedIntent: "hide",
      requiresKeyboardFocus: false,
    });
    expect(host.remembered()).toEqual({ instance: capsule, lifecycle: { version: 2, intent: "show" } });
  });

  it("sends a reveal made ready ahead as the guarded reveal alone, unless a command went between", async () => {
    // [what goes between the ready and the reveal, the guard the reveal carries, the calls after the ready's]
    const cases: Array<[string, (host: ReturnType<typeof setUp>) => Promise<unknown>, number, string[]]> = [
      ["nothing", async () => undefined, 2, ["positionAndRevealLightWindowIfLifecycleCurrent"]],
      [
        "a hide of the window shown elsewhere",
        ({ host, registry }) => host.prepare(registry.state.exclusive!),
        3,
        [
          "hideWindowWithLifecycle",
          "setLightWindowHostVisualState",
          "getWindowLifecycleState",
          "positionAndRevealLightWindowIfLifecycleCurrent",
        ],
      ],
    ];
    for (const [between, command, guard, after] of cases) {
      const set = setUp();
      const { native, host, acquire } = set;
      native.showElsewhere();
      const capsule = acquire("capsule");
      const ready = host.readyReveal(capsule);
      await settle();
      expect(native.keys(), between).toEqual(["setLightWindowHostVisualState", "getWindowLifecycleState"]);
      await command(set);
      const lifecycle = await host.revealAt(capsule, frame, { expected: "current", ready });
      expect(native.keys().slice(2), between).toEqual(after);
      expect(native.calls.at(-1)!.args, between).toMatchObject({ ...frame, expectedVersion: guard });
      expect(
        native.calls.some((call) => call.stale),
        between,
      ).toBe(false);
      expect(lifecycle, between).toEqual({ version: guard + 1, intent: "show" });
    }
  });

  it("guards a reveal made ready right after a close by the lifecycle the close left, without reading it", async () => {
    for (const elsewhere of [false, true]) {
      const { native, host, acquire } = setUp();
      const first = acquire("capsule", pointer(1));
      await host.revealAt(first, frame, { expected: "current" });
      expect(await host.close({ surface: "capsule", instanceSeq: first.instanceSeq, reason: "dismiss" })).toEqual({
        status: "closed",
      });
      const closedAfter = native.calls.length;
      // Another part of the program shows the window outside the host's queue.
      if (elsewhere) native.showElsewhere();
      const second = acquire("capsule", pointer(2));
      const ready = host.readyReveal(second);
      const lifecycle = await host.revealAt(second, frame, { expected: "current", ready });
      expect(native.keys().slice(closedAfter)).toEqual([
        "setLightWindowHostVisualState",
        "positionAndRevealLightWindowIfLifecycleCurrent",
      ]);
      expect(native.calls.at(-1)!.args).toMatchObject({ expectedVersion: 3, expectedIntent: "hide" });
      // Refused when the lifecycle moved on; the caller reads it and tries again.
      expect(lifecycle).toEqual(elsewhere ? undefined : { version: 4, intent: "show" });
      if (elsewhere)
        expect(await host.revealAt(second, frame, { expected: "current" })).toEqual({ version: 5, intent: "show" });
    }
  });

  it("never issues a queued call for an owner that lost the window, and no guarded call is ever stale", async () => {
    const { native, registry, host, acquire } = setUp();
    native.hold("setLightWindowHostVisualState");
    const first = acquire("capsule", pointer(1));
    const firstReveal = host.revealAt(first, frame, { expected: "current" });
    // A newer trigger takes the window while the first reveal waits in the queue.
    const second = acquire("capsule", pointer(2));
    const secondReveal = host.revealAt(second, { ...frame, x: 300 }, { expected: "current" });
    native.release("setLightWindowHostVisualState");
    expect(await firstReveal).toBeUndefined();
    expect(await secondReveal).toEqual({ version: 2, intent: "show" });
    const reveals = native.calls.filter((call) => call.key === "positionAndRevealLightWindowIfLifecycleCurrent");
    expect(reveals).toHaveLength(1);
    expect(reveals[0]!.args.x).toBe(300);
    // The first owner's geometry and close after the fact do nothing to the window.
    expect(await host.setGeometry(first, { ...frame, width: 400 })).toBe(false);
    expect(await host.close({ surface: "capsule", instanceSeq: first.instanceSeq, reason: "stale" })).toEqual({
      status: "replaced",
      owner: registry.state.exclusive,
    });
    expect(native.calls.some((call) => call.stale)).toBe(false);
    expect(native.lifecycle).toEqual({ version: 2, intent: "show" });
  });

  it("hides a reveal that comes back after its instance was closed", async () => {
    const { native, host, acquire, lines } = setUp();
    const capsule = acquire("capsule");
    native.hold("positionAndRevealLightWindowIfLifecycleCurrent");
    const revealing = host.revealAt(capsule, frame, { expected: "current" });
    await settle();
    const closing = host.close({
      surface: "capsule",
      instanceSeq: capsule.instanceSeq,
      reason: "dismiss",
      interruptPendingReveal: true,
    });
    native.release("positionAndRevealLightWindowIfLifecycleCurrent");
    expect(await revealing).toBeUndefined();
    expect(await closing).toEqual({ status: "closed" });
    expect(native.lifecycle.intent).toBe("hide");
    expect(host.remembered()).toBeNull();
    expect(lines.some((line) => line.includes("late guarded reveal cleanup failed"))).toBe(false);
  });

  it("answers a close once the window is hidden; its visual reset comes before what was queued after it", async () => {
    const { native, host, acquire, registry } = setUp();
    const first = acquire("mini", pointer(1));
    await host.revealAt(first, frame, { expected: "current" });
    native.hold("setLightWindowHostVisualState");
    let answered: unknown;
    void host.close({ surface: "mini", instanceSeq: first.instanceSeq, reason: "close-action" }).then((result) => {
      answered = result;
    });
    await settle();
    expect(answered).toEqual({ status: "closed" });
    expect(registry.state).toMatchObject({ exclusive: null, phase: "idle" });
    expect(native.lifecycle.intent).toBe("hide");
    const second = acquire("mini", pointer(2));
    const revealing = host.revealAt(second, frame, { expected: "current" });
    await settle();
    const afterHide = () => native.keys().slice(native.keys().lastIndexOf("hideWindowIfLifecycleCurrent") + 1);
    // The reset is held; the next reveal waits behind it.
    expect(afterHide()).toEqual(["getWindowLifecycleState"]);
    native.release("setLightWindowHostVisualState");
    expect(await revealing).toMatchObject({ intent: "show" });
    expect(afterHide()).toEqual([
      "getWindowLifecycleState",
      "setLightWindowHostVisualState",
      "setLightWindowHostVisualState",
      "getWindowLifecycleState",
      "positionAndRevealLightWindowIfLifecycleCurrent",
    ]);
    const visuals = native.calls.filter((call) => call.key === "setLightWindowHostVisualState").slice(-2);
    expect(visuals[0]!.args).toEqual({ materialEnabled: false, shadowEnabled: false });
    expect(visuals[1]!.args).toEqual({ materialEnabled: true, shadowEnabled: false });
  });

  it("sends one native hide for two concurrent closes of one instance", async () => {
    const { native, host, acquire, registry, backdrops } = setUp();
    const capsule = acquire("capsule");
    await host.revealAt(capsule, frame, { expected: "current" });
    const [a, b] = await Promise.all([
      host.close({ surface: "capsule", instanceSeq: capsule.instanceSeq, reason: "close-action" }),
      host.close({ surface: "capsule", reason: "dismiss" }),
    ]);
    expect(a).toEqual({ status: "closed" });
    expect(b).toBe(a);
    expect(native.count("hideWindowIfLifecycleCurrent")).toBe(1);
    expect(registry.state).toMatchObject({ exclusive: null, phase: "idle" });
    expect(registry.state.trace.map((entry) => entry.decision)).toEqual([
      "opened-exclusive",
      "started-native-close",
      "closed-explicit",
    ]);
    // The capsule's look and then no surface's.
    expect(backdrops).toEqual(["acrylic", "acrylic"]);
  });

  it("tries a hide once more when a show slipped in under it, and fails the close when that loses too", async () => {
    const raced = setUp();
    const capsule = raced.acquire("capsule");
    await raced.host.revealAt(capsule, frame, { expected: "current" });
    let shows = 1;
    raced.native.override("hideWindowIfLifecycleCurrent", () => {
      if (shows-- > 0) raced.native.showElsewhere();
      else raced.native.lifecycle.intent = "hide";
      return null;
    });
    expect(await raced.host.close({ surface: "capsule", reason: "dismiss" })).toEqual({ status: "closed" });
    expect(raced.native.count("hideWindowIfLifecycleCurrent")).toBe(2);
    expect(raced.lines.some((line) => line.includes("lost a race"))).toBe(true);

    const stuck = setUp();
    const mini = stuck.acquire("mini");
    await stuck.host.revealAt(mini, frame, { expected: "current" });
    stuck.native.override("hideWindowIfLifecycleCurrent", () => null);
    expect(await stuck.host.close({ surface: "mini", reason: "dismiss" })).toEqual({ status: "failed" });
    expect(stuck.registry.state).toMatchObject({ phase: "visible", exclusive: { surface: "mini" } });
    expect(stuck.registry.state.trace.at(-1)!.decision).toBe("cancelled-native-close");
  });

  it("shares one orphan close between concurrent closes with no owner", async () => {
    const { native, host } = setUp();
    native.showElsewhere();
    const [a, b] = await Promise.all([
      host.close({ surface: "capsule", reason: "dismiss" }),
      host.close({ surface: "capsule", reason: "dismiss" }),
    ]);
    expect(a).toEqual({ status: "closed" });
    expect(b).toEqual(a);
    expect(native.count("hideWindowIfLifecycleCurrent")).toBe(1);
  });

  it("selects the backdrop from the visual-state reply", async () => {
    const cases: Array<{
      surface: "capsule" | "mini";
      reply: unknown;
      fails?: boolean;
      backdrop: string;
      degraded: boolean;
    }> = [
      { surface: "capsule", reply: null, backdrop: "acrylic", degraded: false },
      { surface: "mini", reply: "acrylic", backdrop: "acrylic", degraded: false },
      { surface: "mini", reply: "solid", backdrop: "solid", degraded: false },
      { surface: "mini", reply: "mica", backdrop: "solid", degraded: true },
      { surface: "mini", reply: null, fails: true, backdrop: "solid", degraded: true },
    ];
    for (const c of cases) {
      const { native, host, backdrops, lines } = setUp();
      native.override("setLightWindowHostVisualState", () => {
        if (c.fails) throw new Error("DWM refused");
        return c.reply;
      });
      await host.syncVisual(c.surface);
      expect(backdrops, JSON.stringify(c)).toEqual([c.backdrop]);
      expect(
        lines.some((line) => line.startsWith("[light-window-host]")),
        JSON.stringify(c),
      ).toBe(c.degraded);
      expect(native.calls[0]!.args).toEqual({ materialEnabled: c.surface === "mini", shadowEnabled: false });
    }
  });

  it("sends a reveal's calls behind the visual state without waiting for its answer, which still picks the backdrop", async () => {
    type Host = ReturnType<typeof setUp>["host"];
    type Instance = Parameters<Host["show"]>[0];
    const cases: Array<{ name: string; run: (host: Host, mini: Instance) => Promise<unknown>; keys: string[] }> = [
      {
        name: "reveal at a position",
        run: (host, mini) => host.revealAt(mini, frame, { expected: "current" }),
        keys: [
          "setLightWindowHostVisualState",
          "getWindowLifecycleState",
          "positionAndRevealLightWindowIfLifecycleCurrent",
        ],
      },
    ];
    for (const c of cases) {
      const { native, host, acquire, backdrops } = setUp();
      let answer: (reply: string) => void = () => undefined;
      native.override("setLightWindowHostVisualState", () => new Promise<string>((done) => (answer = done)));
      const mini = acquire("mini");
      let revealed: unknown;
      void c.run(host, mini).then((lifecycle) => (revealed = lifecycle));
      await settle();
      expect(native.keys(), c.name).toEqual(c.keys);
      expect(native.lifecycle.intent, c.name).toBe("show");
      // The operation ends, and the queue moves on, only with the answer.
      const next = host.setGeometry(mini, { ...frame, width: 240 });
      await settle();
      expect(revealed, c.name).toBeUndefined();
      expect(backdrops, c.name).toEqual([]);
      expect(native.keys(), c.name).toEqual(c.keys);
      answer("solid");
      expect(await next, c.name).toBe(true);
      expect(revealed, c.name).toEqual({ version: 2, intent: "show" });
      expect(backdrops, c.name).toEqual(["solid"]);
      expect(native.keys(), c.name).toEqual([...c.keys, "setLightWindowGeometryIfLifecycleCurrent"]);
    }
  });

  it("fails a surface whose window never hides before it is prepared, after two attempts", async () => {
    const { native, host, acquire, lines } = setUp(createFakeLightWindow(), () => Promise.resolve("timeout"));
    native.override("hideWindowWithLifecycle", () => new Promise(() => undefined));
    const mini = acquire("mini");
    const failure = await host.prepare(mini).catch((error: unknown) => error);
    expect(failure).toBeInstanceOf(LightWindowSurfaceError);
    expect(failure).toMatchObject({
      code: "LIGHT_WINDOW_SURFACE_PREPARE_TIMEOUT",
      stage: "prepare",
      attempts: 2,
      message: "The shared light window did not become ready in time.",
    });
    expect(native.count("hideWindowWithLifecycle")).toBe(2);
    expect(lines.filter((line) => line.includes("timed out"))).toHaveLength(1);
    // A second attempt that answers prepares the surface.
    let attempts = 0;
    native.override("hideWindowWithLifecycle", () =>
      attempts++ === 0 ? new Promise(() => undefined) : { label: "capsule", version: 1, intent: "hide" },
    );
    let timers = 0;
    const second = setUp(native, () => (timers++ === 0 ? Promise.resolve("timeout") : new Promise(() => undefined)));
    expect(await second.host.prepare(second.acquire("mini"))).toEqual({ version: 1, intent: "hide" });
    expect(attempts).toBe(2);
  });

  it("forgets the lifecycle a geometry change was refused under, and shortens a growth by its wait", async () => {
    let clock = 1000;
    const native = createFakeLightWindow();
    const registry = createSurfaceRegistry();
    const host = createLightWindowHost({
      invoke: (key, args) => native.invoke(key, args),
      registry,
      setBackdrop: () => undefined,
      degraded: () => undefined,
      step: () => undefined,
      now: () => clock,
    });
    const acquired = registry.replaceSurface("mini", pointer(1));
    if (acquired.status !== "acquired") throw new Error("not acquired");
    const mini = acquired.instance;
    await host.revealAt(mini, frame, { expected: "current" });
    native.hold("setLightWindowGeometryIfLifecycleCurrent");
    const resized = host.setGeometry(mini, { ...frame, height: 120 });
    const growing = host.animateGrowth(mini, {
      operationId: "g-1",
      from: frame,
      target: { ...frame, height: 200 },
      durationMs: 180,
    });
    clock += 50;
    native.release("setLightWindowGeometryIfLifecycleCurrent");
    expect(await resized).toBe(true);
    expect(await growing).toBe(true);
    expect(native.calls.find((call) => call.key === "animateLightWindowGrowthIfLifecycleCurrent")!.args).toMatchObject({
      durationMs: 130,
      expectedVersion: 2,
      expectedIntent: "show",
      operationId: "g-1",
    });
    native.showElsewhere();
    expect(await host.setGeometry(mini, frame)).toBe(false);
    expect(host.remembered()).toBeNull();
  });

  it("dismisses by the registry's decision: the opening click and a click on the surface keep it", async () => {
    const { native, host, acquire } = setUp();
    const capsule = acquire("capsule", pointer(7));
    await host.revealAt(capsule, frame, { expected: "current" });
    expect(
      await host.dismiss({ token: pointer(7), point: { x: 1, y: 1 }, hitSurface: null, intent: "outside" }),
    ).toEqual({ status: "ignored", decision: "ignored-same-token" });
    expect(
      await host.dismiss({ token: pointer(8), point: { x: 110, y: 210 }, hitSurface: "capsule", intent: "outside" }),
    ).toEqual({ status: "ignored", decision: "ignored-hit-surface" });
    expect(native.count("hideWindowIfLifecycleCurrent")).toBe(0);
    expect(
      await host.dismiss({ token: pointer(9), point: { x: 900, y: 700 }, hitSurface: null, intent: "outside" }),
    ).toEqual({ status: "closed" });
    expect(native.lifecycle.intent).toBe("hide");
  });
  it("logs each close under [light-window-dismiss] with its fields, not inside the text", async () => {
    const host = "surface-host";
    const cases: Array<{
      name: string;
      run: (t: ReturnType<typeof setUp>) => Promise<unknown>;
      lines: LogFields[];
    }> = [
      {
        name: "a close of the owner",
        run: async ({ host, acquire }) => {
          const capsule = acquire("capsule", pointer(4));
          await host.revealAt(capsule, frame, { expected: "current" });
          await host.close({ surface: "capsule", reason: "close-action", token: pointer(5) });
        },
        lines: [
          {
            component: host,
            phase: "requested",
            surface: "capsule",
            surfaceInstanceSeq: "none",
            reason: "close-action",
            tokenSource: "pointer",
            tokenOrder: 5,
            mouseSeq: 5,
          },
          {
            component: host,
            phase: "terminal",
            surface: "capsule",
            surfaceInstanceSeq: 1,
            reason: "close-action",
            tokenSource: "pointer",
            tokenOrder: 5,
            mouseSeq: 5,
            status: "closed",
          },
        ],
      },
      {
        name: "a close of a surface that does not own the window",
        run: async ({ host, acquire }) => {
          acquire("mini");
          await host.close({ surface: "capsule", instanceSeq: 9, reason: "stale" });
        },
        lines: [
          { component: host, phase: "requested", surface: "capsule", surfaceInstanceSeq: 9, reason: "stale" },
          {
            component: host,
            phase: "decision",
            surface: "capsule",
            surfaceInstanceSeq: 9,
            reason: "stale",
            status: "replaced",
            owner: "mini#1",
          },
        ],
      },
      {
        name: "a second close of one instance",
        run: async ({ host, acquire }) => {
          const capsule = acquire("capsule");
          await host.revealAt(capsule, frame, { expected: "current" });
          await Promise.all([
            host.close({ surface: "capsule", reason: "a" }),
            host.close({ surface: "capsule", reason: "b" }),
          ]);
        },
        lines: [
          { component: host, phase: "requested", surface: "capsule", surfaceInstanceSeq: "none", reason: "a" },
          { component: host, phase: "requested", surface: "capsule", surfaceInstanceSeq: "none", reason: "b" },
          {
            component: host,
            phase: "decision",
            surface: "capsule",
            surfaceInstanceSeq: "none",
            reason: "b",
            decision: "deduplicated-close-flight",
          },
          {
            component: host,
            phase: "terminal",
            surface: "capsule",
            surfaceInstanceSeq: 1,
            reason: "a",
            status: "closed",
          },
        ],
      },
      {
        name: "an orphan close",
        run: async ({ host, native }) => {
          native.showElsewhere();
          await host.close({ surface: "capsule", reason: "dismiss", token: { order: 3, source: "keyboard" } });
        },
        lines: [
          {
            component: host,
            phase: "requested",
            surface: "capsule",
            surfaceInstanceSeq: "none",
            reason: "dismiss",
            tokenSource: "keyboard",
            tokenOrder: 3,
          },
          {
            component: host,
            phase: "terminal",
            surface: "capsule",
            surfaceInstanceSeq: "none",
            reason: "dismiss",
            tokenSource: "keyboard",
            tokenOrder: 3,
            status: "closed",
            owner: "none",
          },
        ],
      },
      {
        name: "a dismiss that closes the owner",
        run: async ({ host, acquire }) => {
          const capsule = acquire("capsule", pointer(7));
          await host.revealAt(capsule, frame, { expected: "current" });
          await host.dismiss({ token: pointer(8), point: { x: 900, y: 700 }, hitSurface: null, intent: "outside" });
        },
        lines: ["requested", "terminal"].map((phase) => ({
          component: host,
          phase,
          surface: "capsule",
          surfaceInstanceSeq: 1,
          reason: "outside",
          tokenSource: "pointer",
          tokenOrder: 8,
          mouseSeq: 8,
          ...(phase === "terminal" ? { status: "closed" } : {}),
        })),
      },
    ];
    for (const c of cases) {
      const t = setUp();
      await c.run(t);
      expect(t.dismissLines(), c.name).toEqual(c.lines);
      expect(
        t.records.filter((r) => r.event === "[light-window-dismiss]").every((r) => r.level === "step"),
        c.name,
      ).toBe(true);
    }
  });

  it("logs the host's degraded lines under [light-window-host] with the surface and its details as fields", async () => {
    const refused = setUp();
    refused.native.override("setLightWindowHostVisualState", () => {
      throw new Error("DWM refused");
    });
    await refused.host.syncVisual("mini");
    const odd = setUp();
    odd.native.override("setLightWindowHostVisualState", () => "mica");
    await odd.host.syncVisual("toast");
    const slow = setUp(createFakeLightWindow(), () => Promise.resolve("timeout"));
    slow.native.override("hideWindowWithLifecycle", () => new Promise(() => undefined));
    await slow.host.prepare(slow.acquire("mini")).catch(() => undefined);
    const raced = setUp();
    await raced.host.revealAt(raced.acquire("capsule"), frame, { expected: "current" });
    let shows = 1;
    raced.native.override("hideWindowIfLifecycleCurrent", () => {
      if (shows-- > 0) raced.native.showElsewhere();
      else raced.native.lifecycle.intent = "hide";
      return null;
    });
    await raced.host.close({ surface: "capsule", reason: "dismiss" });

    const degraded = (t: ReturnType<typeof setUp>) =>
      t.records.filter((r) => r.level === "degraded").map(({ event, fields }) => ({ event, fields }));
    expect(degraded(refused)).toEqual([
      {
        event: "[light-window-host] visual state failed",
        fields: { surface: "mini", material: true, shadow: false },
      },
    ]);
    expect(refused.records[0]!.error).toBeInstanceOf(Error);
    expect(degraded(odd)).toEqual([
      {
        event: "[light-window-host] unexpected backdrop reply; solid is used",
        fields: { surface: "toast", reply: "mica" },
      },
    ]);
    expect(degraded(slow)).toEqual([
      {
        event: "[light-window-host] hide before prepare timed out; trying again",
        fields: { surface: "mini", attempt: 1 },
      },
    ]);
    expect(degraded(raced)).toEqual([
      {
        event: "[light-window-host] hide lost a race with a newer show; trying again",
        fields: { fromVersion: 2, toVersion: 3 },
      },
    ]);
  });
});
