import { describe, expect, it } from "vitest";
import { en } from "../../src/core/i18n/en";
import { setUiLanguage, t, uiLanguages } from "../../src/core/i18n/textCatalogue";
import {
  createInstantTranslationRuntime,
  instantTranslationKeys,
  type InstantTranslationConfig,
  type InstantTranslationHost,
} from "../../src/app/selectionInstantTranslation";

interface Recorded {
  configs: InstantTranslationConfig[];
  resolves: Record<string, unknown>[];
  presented: Record<string, unknown>[];
  minis: Record<string, unknown>[];
  notices: string[];
  listeners: Map<string, () => void>;
}

function fakeHost(
  settings: Record<string, unknown>,
  overrides: Partial<InstantTranslationHost> = {},
): { host: InstantTranslationHost; recorded: Recorded } {
  const recorded: Recorded = { configs: [], resolves: [], presented: [], minis: [], notices: [], listeners: new Map() };
  const host: InstantTranslationHost = {
    read: (key) => settings[key],
    subscribe: (key, listener) => void recorded.listeners.set(key, listener),
    listen: async () => undefined,
    sendConfig: async (config) => void recorded.configs.push(config),
    resolveSelection: async (request) => {
      recorded.resolves.push(request);
      return { status: "resolved", text: "  resolved text " };
    },
    presentInPanel: async (fragment) => void recorded.presented.push(fragment),
    presentInMini: async (request) => void recorded.minis.push(request),
    notify: (kind) => void recorded.notices.push(kind),
    degraded: () => undefined,
    ...overrides,
  };
  return { host, recorded };
}

const on = {
  [instantTranslationKeys.enabled]: true,
  [instantTranslationKeys.presentation]: "panel",
  [instantTranslationKeys.compatibilityCopy]: false,
};

describe("selection instant translation", () => {
  it("presents the trimmed selection in the panel without keyboard focus", async () => {
    const { host, recorded } = fakeHost(on);
    const runtime = createInstantTranslationRuntime(host, () => 1234);
    expect(
      await runtime.handle({
        diagnosticId: "d-1",
        inputSequence: 3,
        selection: { text: "  brown  " },
        trigger: "double-click",
        sourceProcess: "notes.exe",
        cursor: { x: 5, y: 6 },
      }),
    ).toBe("presented");
    expect(recorded.presented).toEqual([
      {
        interactionId: "d-1",
        interactionInputSequence: 3,
        text: "brown",
        sourceLang: null,
        trigger: "double-click",
        translationOrigin: "selection",
        sourceProcess: "notes.exe",
        cursorPosition: { x: 5, y: 6 },
        requiresKeyboardFocus: false,
        invokedAt: 1234,
      },
    ]);
  });

  it("presents in the mini panel when the event asks for it, with the invocation of a passive selection", async () => {
    const { host, recorded } = fakeHost({ ...on, [instantTranslationKeys.presentation]: "mini" });
    const runtime = createInstantTranslationRuntime(host, () => 99);
    const selection = { text: " brown ", evidenceRef: { e: 2 }, target: { hwnd: 42 } };
    expect(
      await runtime.handle({
        diagnosticId: "m-1",
        inputSequence: 4,
        presentation: "mini",
        selection,
        trigger: "double-click",
        sourceProcess: "notes.exe",
        sourceHwnd: 42,
        sourcePid: 7,
        cursor: { x: 5, y: 6 },
      }),
    ).toBe("presented");
    expect(recorded.presented).toEqual([]);
    expect(recorded.minis).toEqual([
      {
        interactionId: "m-1",
        text: "brown",
        textOrigin: { kind: "selection", projection: selection },
        trigger: "double-click",
        cursorPosition: { x: 5, y: 6 },
        sourceProcess: "notes.exe",
        sourceHwnd: 42,
        sourcePid: 7,
        invocation: {
          primaryInput: { kind: "value", ioType: "text", value: "brown" },
          trigger: "double-click",
          selectionTarget: { hwnd: 42 },
          pointerHint: { x: 5, y: 6 },
          metadata: {
            applicationRevealIntent: "passive_selection",
            sourceSurface: "selection-instant-translation",
            invokedAt: 99,
            depth: 0,
          },
        },
      },
    ]);
    // A mini panel that cannot be shown is the user's notice, not a silent loss.
    const failing = fakeHost(on, { presentInMini: async () => Promise.reject(new Error("no capsule window")) });
    expect(
      await createInstantTranslationRuntime(failing.host).handle({
        diagnosticId: "m-2",
        presentation: "mini",
        selection: { text: "fox" },
      }),
    ).toBe("failed");
    expect(failing.recorded.notices).toEqual(["presentation-failed"]);
  });

  it("rejects an empty selection without asking the native side when the compatibility copy is off", async () => {
    const { host, recorded } = fakeHost(on);
    const runtime = createInstantTranslationRuntime(host);
    expect(await runtime.handle({ diagnosticId: "d-2", selection: { text: "   " }, compatibilityCopy: false })).toBe(
      "rejected",
    );
    expect(recorded.resolves).toEqual([]);
    expect(recorded.presented).toEqual([]);
  });

  it("asks the selection pipeline for an empty selection when the compatibility copy is on", async () => {
    const { host, recorded } = fakeHost(on);
    const runtime = createInstantTranslationRuntime(host);
    expect(
      await runtime.handle({
        diagnosticId: "d-3",
        selection: { evidenceRef: { e: 1 } },
        compatibilityCopy: true,
        trigger: "drag-select",
        sourceHwnd: 42,
        sourcePid: 7,
        sourceProcess: "notes.exe",
        cursor: { x: 1, y: 2 },
      }),
    ).toBe("presented");
    expect(recorded.resolves).toEqual([
      {
        diagnosticId: "d-3",
        useCase: "selection-auto-translate",
        evidenceRef: { e: 1 },
        trigger: "drag-select",
        target: { hwnd: 42, pid: 7, process: "notes.exe", cursor: { x: 1, y: 2 } },
        cursor: { x: 1, y: 2 },
      },
    ]);
    expect(recorded.presented[0]?.text).toBe("resolved text");
  });

  it("presents only the second of two quick events and ends an old input sequence as superseded", async () => {
    let release!: () => void;
    const held = new Promise<void>((done) => (release = done));
    const { host, recorded } = fakeHost(
      { ...on, [instantTranslationKeys.compatibilityCopy]: true },
      {
        resolveSelection: async () => {
          await held;
          return { status: "resolved", text: "first" };
        },
      },
    );
    const runtime = createInstantTranslationRuntime(host);
    const first = runtime.handle({ diagnosticId: "a", inputSequence: 10, selection: {}, compatibilityCopy: true });
    const second = runtime.handle({ diagnosticId: "b", inputSequence: 11, selection: { text: "second" } });
    release();
    expect(await first).toBe("superseded");
    expect(await second).toBe("presented");
    expect(recorded.presented.map((f) => f.text)).toEqual(["second"]);
    expect(await runtime.handle({ diagnosticId: "c", inputSequence: 11, selection: { text: "late" } })).toBe(
      "superseded",
    );
  });

  it("sends the settings once at start and the latest values after changes", async () => {
    const settings: Record<string, unknown> = { ...on };
    const { host, recorded } = fakeHost(settings);
    const runtime = createInstantTranslationRuntime(host);
    await runtime.install();
    expect(recorded.configs).toEqual([
      { enabled: true, presentation: "panel", panelVisibleOnly: false, compatibilityCopy: false },
    ]);
    settings[instantTranslationKeys.presentation] = "mini";
    settings[instantTranslationKeys.panelVisibleOnly] = true;
    recorded.listeners.get(instantTranslationKeys.presentation)!();
    recorded.listeners.get(instantTranslationKeys.panelVisibleOnly)!();
    await new Promise((done) => setTimeout(done, 0));
    expect(recorded.configs.at(-1)).toEqual({
      enabled: true,
      presentation: "mini",
      panelVisibleOnly: true,
      compatibilityCopy: false,
    });
    expect(recorded.configs.length).toBeLessThanOrEqual(3);
  });

  it("without its listener the native side is told disabled even while the setting is on", async () => {
    const { host, recorded } = fakeHost(on, { listen: async () => Promise.reject(new Error("no events")) });
    const runtime = createInstantTranslationRuntime(host);
    await runtime.install();
    expect(runtime.available).toBe(false);
    expect(recorded.configs).toEqual([
      { enabled: false, presentation: "panel", panelVisibleOnly: false, compatibilityCopy: false },
    ]);
    expect(recorded.notices).toEqual(["runtime-unavailable"]);
  });
});

describe("the instant translation notices' texts", () => {
  const keys = [
    "settings.translation.selectionInstant.runtimeUnavailable",
    "settings.translation.selectionInstant.runtimeUnavailableAction",
    "settings.translation.selectionInstant.presentationFailed",
    "settings.translation.selectionInstant.presentationFailedAction",
  ] as const;

  it.each(uiLanguages)("reads each key in %s", async (language) => {
    await setUiLanguage(language);
    try {
      for (const key of keys) {
        const text = t(key);
        expect(text).not.toBe(key);
        if (language !== "en") expect(text).not.toBe(en[key]);
      }
    } finally {
      await setUiLanguage("en");
    }
  });
});
