import { describe, expect, it } from "vitest";
import { createShortcutManager, type ShortcutEvent, type ShortcutHost } from "../../src/app/shortcuts/shortcutManager";
import {
  changeShortcutBinding,
  defaultShortcutBindings,
  normalizeShortcut,
  readShortcutBindings,
  shortcutOfKeyEvent,
} from "../../src/shared/shortcutBindings";

describe("shortcut bindings", () => {
  it("write each shortcut one way and refuse what is no global shortcut", () => {
    const cases: Array<[string, string | null]> = [
      ["alt+q", "Alt+Q"],
      ["Q+Alt", "Alt+Q"],
      ["shift+ctrl+F2", "Ctrl+Shift+F2"],
      ["Win+Space", "Super+Space"],
      ["Q", null],
      ["Shift+Q", null],
      ["Alt+", null],
      ["Alt+Q+W", null],
    ];
    for (const [text, expected] of cases) expect(normalizeShortcut(text), text).toBe(expected);
  });

  it("read the setting over the defaults, and refuse a shortcut another action has", () => {
    expect(readShortcutBindings(undefined)).toEqual(defaultShortcutBindings);
    expect(
      readShortcutBindings({ "translate-selection": "ctrl+alt+t", "open-translation-panel": null, other: "Alt+X" }),
    ).toEqual({
      "translate-selection": "Ctrl+Alt+T",
      "open-translation-panel": null,
      "translate-word-under-cursor": "Alt+E",
      "screenshot-ocr": "Alt+S",
      "translate-region-live": "Alt+L",
    });
    expect(readShortcutBindings({ "translate-selection": 7 })).toEqual(defaultShortcutBindings);
    const bindings = readShortcutBindings(undefined);
    expect(changeShortcutBinding(bindings, "open-translation-panel", "alt+q")).toEqual({
      ok: false,
      reason: "taken",
      by: "translate-selection",
    });
    expect(changeShortcutBinding(bindings, "open-translation-panel", "Q")).toEqual({ ok: false, reason: "invalid" });
    expect(changeShortcutBinding(bindings, "open-translation-panel", "Alt+R")).toEqual({
      ok: true,
      bindings: { ...bindings, "open-translation-panel": "Alt+R" },
    });
    expect(changeShortcutBinding(bindings, "translate-selection", "Alt+Q")).toMatchObject({ ok: true });
    expect(changeShortcutBinding(bindings, "translate-selection", null)).toEqual({
      ok: true,
      bindings: { ...bindings, "translate-selection": null },
    });
  });

  it("take a recorder's key press as the shortcut it makes", () => {
    const key = (extra: Partial<Parameters<typeof shortcutOfKeyEvent>[0]>) =>
      shortcutOfKeyEvent({
        key: "q",
        code: "KeyQ",
        ctrlKey: false,
        altKey: false,
        shiftKey: false,
        metaKey: false,
        ...extra,
      });
    expect(key({ altKey: true })).toBe("Alt+Q");
    expect(key({ altKey: true, shiftKey: true })).toBe("Alt+Shift+Q");
    expect(key({})).toBeNull();
    expect(key({ key: "Alt", code: "AltLeft", altKey: true })).toBeNull();
    expect(key({ key: "5", code: "Digit5", ctrlKey: true })).toBe("Ctrl+5");
  });
});

function fakeHost(initial: unknown) {
  let stored = initial;
  let settingsListener: () => void = () => {};
  let recordingListener: () => void = () => {};
  let recording = false;
  const registered = new Map<string, (event: ShortcutEvent) => void>();
  const log: string[] = [];
  const observed: unknown[] = [];
  const ran: Array<[string, string]> = [];
  const refuse = new Set<string>();
  // What happened in order, the earlier page's registrations cleared among them.
  const order: string[] = [];
  let clearFails = false;
  const host: ShortcutHost = {
    read: () => stored,
    subscribe: (listener) => void (settingsListener = listener),
    recording: () => recording,
    onRecording: (listener) => void (recordingListener = listener),
    register: async (shortcut, panel, onEvent) => {
      if (refuse.has(shortcut)) throw new Error("hot key already registered");
      log.push(`+${shortcut}${panel ? " panel" : ""}`);
      order.push(`+${shortcut}`);
      registered.set(shortcut, onEvent);
      return async () => {
        log.push(`-${shortcut}`);
        registered.delete(shortcut);
      };
    },
    observe: async (report) => void observed.push(report),
    run: async (action, activation) => void ran.push([action, activation.shortcut]),
    clearEarlier: async () => {
      order.push("clear");
      if (clearFails) throw new Error("unregister_all refused");
    },
    degraded: (line) => void log.push(`degraded ${line}`),
  };
  return {
    host,
    log,
    observed,
    ran,
    registered,
    refuse,
    order,
    failClear: () => void (clearFails = true),
    change: (next: unknown) => {
      stored = next;
      settingsListener();
    },
    record: (next: boolean) => {
      recording = next;
      recordingListener();
    },
  };
}

const settle = () => new Promise((done) => setTimeout(done, 0));

describe("the shortcut manager", () => {
  it("registers each bound action and follows the setting", async () => {
    const fake = fakeHost(undefined);
    const manager = createShortcutManager(fake.host);
    await manager.install();
    expect(fake.log).toEqual(["+Alt+Q panel", "+Alt+W panel", "+Alt+E panel", "+Alt+S", "+Alt+L"]);
    fake.change({ "translate-selection": "Ctrl+Alt+T", "open-translation-panel": "Alt+W" });
    await settle();
    await settle();
    expect(fake.log.slice(5)).toEqual(["-Alt+Q", "+Ctrl+Alt+T panel"]);
    expect([...manager.registered()]).toEqual([
      ["open-translation-panel", "Alt+W"],
      ["translate-word-under-cursor", "Alt+E"],
      ["screenshot-ocr", "Alt+S"],
      ["translate-region-live", "Alt+L"],
      ["translate-selection", "Ctrl+Alt+T"],
    ]);
  });

  it("clears what an earlier page of the window registered before it registers, and goes on when it cannot", async () => {
    const fake = fakeHost({ "translate-selection": "Alt+Q", "open-translation-panel": null });
    await createShortcutManager(fake.host).install();
    expect(fake.order.slice(0, 2)).toEqual(["clear", "+Alt+Q"]);
    const refused = fakeHost({ "translate-selection": "Alt+Q", "open-translation-panel": null });
    refused.failClear();
    await createShortcutManager(refused.host).install();
    expect(refused.log[0]).toBe("degraded [shortcuts] an earlier page's shortcuts not cleared");
    expect(refused.order.slice(0, 2)).toEqual(["clear", "+Alt+Q"]);
  });

  it("runs an action once per press, reports it, and ignores releases", async () => {
    const fake = fakeHost(undefined);
    await createShortcutManager(fake.host).install();
    const send = fake.registered.get("Alt+Q")!;
    send({ shortcut: "Alt+Q", id: 7, state: "Pressed", diagnosticId: "shortcut-1-1" });
    send({ shortcut: "Alt+Q", id: 7, state: "Released", diagnosticId: "shortcut-1-2" });
    send({ shortcut: "Alt+Q", id: 7, state: "Pressed", diagnosticId: "shortcut-1-3" });
    await settle();
    expect(fake.ran).toEqual([
      ["translate-selection", "Alt+Q"],
      ["translate-selection", "Alt+Q"],
    ]);
    expect(fake.observed).toEqual([
      { activationGeneration: 1, diagnosticId: "shortcut-1-1", nativeObserved: true, translationPanelIntent: true },
      { activationGeneration: 2, diagnosticId: "shortcut-1-3", nativeObserved: true, translationPanelIntent: true },
    ]);
  });

  it("stands aside while the program's recorder has the keyboard, and says when a hot key is refused", async () => {
    const fake = fakeHost({
      "open-translation-panel": null,
      "translate-word-under-cursor": null,
      "screenshot-ocr": null,
      "translate-region-live": null,
    });
    fake.refuse.add("Alt+Q");
    const manager = createShortcutManager(fake.host);
    await manager.install();
    expect(fake.log).toEqual(["degraded [shortcuts] Alt+Q for translate-selection not registered"]);
    fake.refuse.clear();
    fake.change({
      "open-translation-panel": "Alt+R",
      "translate-word-under-cursor": null,
      "screenshot-ocr": null,
      "translate-region-live": null,
    });
    await settle();
    await settle();
    expect([...manager.registered().values()].sort()).toEqual(["Alt+Q", "Alt+R"]);
    fake.record(true);
    await settle();
    await settle();
    expect(manager.registered().size).toBe(0);
    fake.record(false);
    await settle();
    await settle();
    expect(manager.registered().size).toBe(2);
  });
});
