import { beforeEach, describe, expect, it } from "vitest";
import { createCapsuleController, useCapsule } from "../../src/pages/capsule/capsuleSession";
import { trayPopupWindow } from "../../src/pages/capsule/capsuleTrayPopup";
import { installTrayPopup, type TrayActivatedPayload } from "../../src/pages/capsule/trayPopup";
import { createFakeLightWindow, settle, type FakeLightWindow } from "../support/fakeLightWindow";

const click = {
  x: 1850,
  y: 1065,
  monitor_x: 0,
  monitor_y: 0,
  monitor_width: 1920,
  monitor_height: 1040,
  dpi_scale: 1,
  coordinate_space: "global_physical",
};
const trigger = (id: string, mouseSeq: number) => ({
  diagnostic_id: id,
  trigger: "double-click",
  cursor: { x: 400, y: 300 },
  monitor: { x: 0, y: 0, width: 1280, height: 760 },
  dpi_scale: 1,
  selection: { text: "brown" },
  source_process: "notes.exe",
  mouse_seq: mouseSeq,
});
// The calls that would drive the window without asking whose it is.
const unguarded = [
  "animateLightWindowPosition",
  "activateWindow",
  "hideWindow",
  "showLightWindow",
  "positionAndRevealLightWindow",
];

async function setUp(native: FakeLightWindow = createFakeLightWindow()) {
  const capsule = createCapsuleController({
    invoke: (key, args) => native.invoke(key, args),
    emit: async () => {},
    nextFrame: () => Promise.resolve(),
    handToPanel: async () => {},
    startMiniTranslation: () => {},
    delay: () => new Promise(() => {}),
  });
  capsule.setMeasure("capsule", () => ({ width: 180, height: 42 }));
  const done: string[] = [];
  let deliver: (payload: TrayActivatedPayload) => void = () => {};
  const popup = await installTrayPopup({
    ...trayPopupWindow(capsule),
    listenActivations: async (handler) => void (deliver = handler),
    listenerReady: async () => 1,
    openMain: async () => void done.push("open main"),
    quit: async () => void done.push("quit"),
    failureBody: () => "The menu did not open",
    notifyOpenFailure: async () => void done.push("notify"),
    degraded: (line) => void done.push(`degraded ${line}`),
  });
  return { native, capsule, popup, done, open: () => deliver({ intent: "open-popup", popup: click }) };
}

describe("tray menu on the shared light window", () => {
  beforeEach(() =>
    useCapsule.setState({
      surface: null,
      trigger: null,
      visible: false,
      mini: null,
      toast: null,
      tooltip: null,
      bootstrapFailure: null,
    }),
  );

  it("takes the window from the registry and reveals, activates and hides it through the host's guarded calls", async () => {
    const { native, capsule, popup, done, open } = await setUp();
    open();
    await settle(60);
    expect(popup.isOpen()).toBe(true);
    expect(capsule.registry.state.exclusive).toMatchObject({
      surface: "tray-popup",
      ownerToken: { source: "programmatic" },
    });
    expect(useCapsule.getState()).toMatchObject({ surface: "tray-popup", visible: true });
    expect(
      native.calls.find((call) => call.key === "positionAndRevealLightWindowIfLifecycleCurrent")!.args,
    ).toMatchObject({
      x: 1630,
      y: 944,
      width: 220,
      height: 96,
      revealIntent: "status_item",
      requiresKeyboardFocus: true,
      expectedVersion: 1,
      expectedIntent: "hide",
    });
    expect(native.calls.find((call) => call.key === "setLightWindowHostVisualState")!.args).toEqual({
      materialEnabled: true,
      shadowEnabled: true,
    });
    expect(native.calls.find((call) => call.key === "activateWindowIfLifecycleCurrent")!.args).toMatchObject({
      expectedVersion: 2,
      expectedIntent: "show",
    });
    await popup.pick("open");
    expect(done).toEqual(["open main"]);
    expect(native.lifecycle.intent).toBe("hide");
    expect(capsule.registry.state).toMatchObject({ exclusive: null, phase: "idle" });
    expect(capsule.registry.state.trace.map((entry) => entry.decision)).toEqual([
      "opened-exclusive",
      "started-native-close",
      "closed-explicit",
    ]);
    expect(native.calls.filter((call) => unguarded.includes(call.key) || call.stale)).toEqual([]);
  });

  it("never acts for a menu that lost the window to a newer surface", async () => {
    const native = createFakeLightWindow();
    native.hold("getWindowLifecycleState");
    const { capsule, popup, done, open } = await setUp(native);
    open();
    await settle();
    // A selection's capsule takes the window while the menu's reveal waits in the queue.
    const shown = capsule.handleTrigger(trigger("t-1", 7));
    await settle();
    native.release("getWindowLifecycleState");
    expect(await shown).toBe("shown");
    await settle(60);
    expect(popup.isOpen()).toBe(false);
    expect(done).toEqual([]);
    const reveals = native.calls.filter((call) => call.key === "positionAndRevealLightWindowIfLifecycleCurrent");
    expect(reveals.map((call) => call.args.x)).toEqual([310]);
    expect(native.count("activateWindowIfLifecycleCurrent")).toBe(0);
    // The menu's late dismissal (a blur, Escape) leaves the capsule on screen.
    await popup.dismiss();
    expect(native.count("hideWindowIfLifecycleCurrent")).toBe(0);
    expect(capsule.registry.state.exclusive).toMatchObject({ surface: "capsule" });
    expect(native.lifecycle).toEqual({ version: 2, intent: "show" });
    expect(native.calls.filter((call) => unguarded.includes(call.key) || call.stale)).toEqual([]);
  });

  it("opens once for two right clicks in a row, as the second click's surface", async () => {
    const { native, capsule, popup, done, open } = await setUp();
    open();
    open();
    await settle(80);
    expect(popup.isOpen()).toBe(true);
    expect(capsule.registry.state.exclusive).toMatchObject({ surface: "tray-popup", instanceSeq: 2 });
    expect(native.count("positionAndRevealLightWindowIfLifecycleCurrent")).toBe(1);
    expect(native.count("activateWindowIfLifecycleCurrent")).toBe(1);
    expect(done).toEqual([]);
    await popup.dismiss();
    expect(native.lifecycle.intent).toBe("hide");
    expect(native.calls.filter((call) => unguarded.includes(call.key) || call.stale)).toEqual([]);
  });

  it("is put away by a click elsewhere, after which its own close does nothing", async () => {
    const { native, capsule, popup, open } = await setUp();
    open();
    await settle(60);
    expect(await capsule.dismiss({ source: "mouse", reason: "outside", mouse_seq: 40, x: 10, y: 10 })).toEqual({
      status: "closed",
    });
    expect(useCapsule.getState()).toMatchObject({ surface: null, visible: false });
    const hides = native.count("hideWindowIfLifecycleCurrent");
    await popup.dismiss();
    expect(native.count("hideWindowIfLifecycleCurrent")).toBe(hides);
    // The next right click opens it again.
    open();
    await settle(60);
    expect(capsule.registry.state.exclusive).toMatchObject({ surface: "tray-popup", instanceSeq: 2 });
    expect(native.lifecycle.intent).toBe("show");
  });
});
