import { describe, expect, it } from "vitest";
import { createShortcutManager, type ShortcutEvent, type ShortcutHost } from "../../src/app/shortcuts/shortcutManager";
import {
  changeShortcutBinding,
  defaultShortcutBindings,
  normalizeShortcut,
  readShortcutBindings,
  readWorkflowShortcuts,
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
    expect(changeShortcutBinding(undefined, [], "open-translation-panel", "alt+q")).toEqual({
      ok: false,
      reason: "taken",
      by: "translate-selection",
    });
    expect(changeShortcutBinding(undefined, [], "open-translation-panel", "Q")).toEqual({
      ok: false,
      reason: "invalid",
    });
    expect(changeShortcutBinding(undefined, [], "open-translation-panel", "Alt+R")).toEqual({
      ok: true,
      stored: { ...bindings, "open-translation-panel": "Alt+R" },
    });
    expect(changeShortcutBinding(undefined, [], "translate-selection", "Alt+Q")).toMatchObject({ ok: true });
    expect(changeShortcutBinding(undefined, [], "translate-selection", null)).toEqual({
      ok: true,
      stored: { ...bindings, "translate-selection": null },
    });
  });

  it("keep a workflow's shortcut beside the actions', one shortcut for one of them, the other entries as stored", () => {
    const stored = { "user:a": "alt+1", "user:gone": "Alt+2", "user:b": "Q", later: { kept: true } };
    // A workflow that is gone, and an entry that is no shortcut, have none.
    expect([...readWorkflowShortcuts(stored, ["user:a", "user:b"])]).toEqual([["user:a", "Alt+1"]]);
    const cases: Array<[string, string | null, string[], unknown]> = [
      ["user:b", "Alt+Q", ["user:a", "user:b"], { ok: false, reason: "taken", by: "translate-selection" }],
      ["open-translation-panel", "Alt+1", ["user:a"], { ok: false, reason: "taken", by: "user:a" }],
      ["user:b", "Alt+1", ["user:a", "user:b"], { ok: false, reason: "taken", by: "user:a" }],
      // The shortcut of a workflow that is gone is free.
      ["user:b", "Alt+2", ["user:a", "user:b"], { ok: true, stored: { ...stored, "user:b": "Alt+2" } }],
      ["user:a", "Ctrl+Alt+1", ["user:a"], { ok: true, stored: { ...stored, "user:a": "Ctrl+Alt+1" } }],
      [
        "user:a",
        null,
        ["user:a"],
        { ok: true, stored: { "user:gone": "Alt+2", "user:b": "Q", later: { kept: true } } },
      ],
      [
        "screenshot-ocr",
        "Alt+O",
        ["user:a"],
        { ok: true, stored: { ...stored, ...defaultShortcutBindings, "screenshot-ocr": "Alt+O" } },
      ],
    ];
    for (const [target, shortcut, workflows, expected] of cases)
      expect(changeShortcutBinding(stored, workflows, target, shortcut), `${target} ${shortcut}`).toEqual(expected);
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

function fakeHost(initial: unknown, workflows: string[] = []) {
  let stored = initial;
  let workflowIds = workflows;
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
    workflowIds: () => workflowIds,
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
    change: (next: unknown, workflows?: string[]) => {
      stored = next;
      if (workflows) workflowIds = workflows;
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

  it("registers a workflow's shortcut while the workflow exists, runs it without the panel, and lets it go with it", async () => {
    const actionsOff = {
      "translate-selection": null,
      "open-translation-panel": null,
      "translate-word-under-cursor": null,
      "screenshot-ocr": null,
      "translate-region-live": null,
    };
    const fake = fakeHost({ ...actionsOff, "user:a": "Alt+1", "user:gone": "Alt+2" }, ["user:a"]);
    const manager = createShortcutManager(fake.host);
    await manager.install();
    expect(fake.log).toEqual(["+Alt+1"]);
    fake.registered.get("Alt+1")!({ shortcut: "Alt+1", id: 3, state: "Pressed", diagnosticId: "shortcut-3-1" });
    await settle();
    expect(fake.ran).toEqual([["user:a", "Alt+1"]]);
    expect(fake.observed).toEqual([
      { activationGeneration: 1, diagnosticId: "shortcut-3-1", nativeObserved: true, translationPanelIntent: false },
    ]);
    // The workflow is deleted: its shortcut is let go though the setting still names it.
    fake.change({ ...actionsOff, "user:a": "Alt+1" }, []);
    await settle();
    await settle();
    expect(fake.log.slice(1)).toEqual(["-Alt+1"]);
    expect(manager.registered().size).toBe(0);
  });
});
