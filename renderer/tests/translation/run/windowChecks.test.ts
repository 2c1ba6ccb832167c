import { describe, expect, it } from "vitest";
import {
  usabilityOf,
  windowChecks,
  type TranslationWindowPort,
  type TranslationWindowState,
  type WindowCheckRequest,
  type WindowLifecycle,
} from "../../../src/translation/run/windowChecks";

const nowMs = 10_000;
const shown: WindowLifecycle = { version: 4, intent: "show" };
const settling: WindowLifecycle = {
  version: 4,
  intent: "show",
  openIntent: "explicitOpen",
  settlingUntilMs: nowMs + 500,
};
const settled: WindowLifecycle = { version: 4, intent: "show", openIntent: "explicitOpen", settlingUntilMs: nowMs - 1 };
const state = (visible: boolean, focused: boolean, pinned: boolean): TranslationWindowState => ({
  visible,
  focused,
  pinned,
});

describe("usability of the translation window", () => {
  it.each([
    ["visible and focused", state(true, true, false), shown, false, "usable"],
    ["visible and pinned", state(true, false, true), shown, false, "usable"],
    ["visible, unfocused, in its settling show", state(true, false, false), settling, false, "usable"],
    ["visible, unfocused, its settling over", state(true, false, false), settled, false, "blur-pending"],
    ["visible, unfocused, unpinned", state(true, false, false), shown, false, "blur-pending"],
    ["hidden though focused and pinned", state(false, true, true), shown, false, "hidden"],
    ["unfocused but allowed so", state(true, false, false), shown, true, "usable"],
    ["hidden, unfocused allowed", state(false, false, false), shown, true, "hidden"],
    ["unreadable: counts as visible, focused and pinned", null, null, false, "usable"],
  ] as const)("%s", (_name, read, lifecycle, allowUnfocused, expected) => {
    expect(usabilityOf(read, lifecycle, nowMs, allowUnfocused)).toBe(expected);
  });
});

// A window whose state the test sets; it records what the checks do to it.
function fakeWindow(initial: { state: TranslationWindowState | null; lifecycle: WindowLifecycle | null }) {
  const calls: string[] = [];
  const window = {
    ...initial,
    // What a show answers, and what the window publishes after it.
    afterShow: initial.lifecycle as WindowLifecycle | null,
    publishedAfterShow: undefined as WindowLifecycle | undefined,
  };
  const port: TranslationWindowPort = {
    state: async () => window.state,
    lifecycle: async () => window.lifecycle,
    show: async (intent) => {
      calls.push(`show:${intent}`);
      window.lifecycle = window.publishedAfterShow ?? window.afterShow;
      return window.afterShow;
    },
    hide: async () => void calls.push("hide"),
    hideIfLifecycleCurrent: async (lifecycle) => void calls.push(`hide-if-current:${lifecycle.version}`),
  };
  return { port, calls, window };
}

const runState = (aborted = false) => ({
  aborted: () => aborted,
  current: () => true,
  cancelled: () => false,
  now: () => nowMs,
});

describe("the window checks of a run", () => {
  it.each<{
    name: string;
    request: WindowCheckRequest;
    state: TranslationWindowState | null;
    lifecycle: WindowLifecycle | null;
    afterShow?: WindowLifecycle | null;
    publishedAfterShow?: WindowLifecycle;
    aborted?: boolean;
    reason: string | null;
    calls: string[];
  }>([
    {
      name: "a run that does not show the window passes",
      request: { skipShowTranslationWindow: true },
      state: state(false, false, false),
      lifecycle: null,
      reason: null,
      calls: [],
    },
    {
      name: "an aborted run gives up at once",
      request: {},
      state: state(true, true, false),
      lifecycle: shown,
      aborted: true,
      reason: "pre-pipeline-window-cancelled",
      calls: [],
    },
    {
      name: "an open intent on a window not usable gives up",
      request: { openIntent: "explicitOpen" },
      state: state(true, false, false),
      lifecycle: shown,
      reason: "pre-pipeline-window-cancelled",
      calls: [],
    },
    {
      name: "an open intent on a focused window goes on",
      request: { openIntent: "explicitOpen" },
      state: state(true, true, false),
      lifecycle: shown,
      reason: null,
      calls: [],
    },
    {
      name: "a show made by the caller that the window moved past is stale",
      request: { existingShowState: { version: 3, intent: "show" } },
      state: state(true, true, false),
      lifecycle: shown,
      reason: "window-show-stale",
      calls: ["hide-if-current:3"],
    },
    {
      name: "a show made by the caller on a window since hidden is undone",
      request: { existingShowState: { version: 4, intent: "show" }, allowUnfocusedVisible: true },
      state: state(false, false, false),
      lifecycle: shown,
      reason: "window-show-cancelled",
      calls: ["hide"],
    },
    {
      name: "a show made by the caller on a window still shown goes on",
      request: { existingShowState: { version: 4, intent: "show" }, allowUnfocusedVisible: true },
      state: state(true, false, false),
      lifecycle: shown,
      reason: null,
      calls: [],
    },
    {
      name: "a window losing its focus is not shown again",
      request: { revealIntent: "passive_selection" },
      state: state(true, false, false),
      lifecycle: shown,
      reason: "pre-show-blur-cancelled",
      calls: [],
    },
    {
      name: "a hidden window is shown with the request's reveal intent",
      request: { revealIntent: "passive_selection" },
      state: state(true, true, false),
      lifecycle: { version: 3, intent: "hide" },
      afterShow: shown,
      reason: null,
      calls: ["show:passive_selection"],
    },
    {
      name: "a show the window moved past at once is stale",
      request: {},
      state: state(true, true, false),
      lifecycle: { version: 3, intent: "hide" },
      afterShow: { version: 4, intent: "show" },
      publishedAfterShow: { version: 5, intent: "hide" },
      reason: "window-show-stale",
      calls: ["show:in_app_action", "hide-if-current:4"],
    },
  ])("$name", async (row) => {
    const { port, calls, window } = fakeWindow({ state: row.state, lifecycle: row.lifecycle });
    if (row.afterShow !== undefined) window.afterShow = row.afterShow;
    window.publishedAfterShow = row.publishedAfterShow;
    const checks = windowChecks(row.request, port, runState(row.aborted));
    expect(await checks.prepare()).toBe(row.reason);
    expect(calls).toEqual(row.calls);
  });

  it.each([
    ["still visible", state(true, false, false), null],
    ["hidden meanwhile", state(false, false, false), "language-prepare-cancelled"],
    ["unreadable", null, null],
  ] as const)("after the languages, a window %s gives %s", async (_name, read, reason) => {
    const { port } = fakeWindow({ state: read, lifecycle: shown });
    const checks = windowChecks({ allowUnfocusedVisible: true }, port, runState());
    expect(await checks.still("language-prepare-cancelled")).toBe(reason);
  });

  it("gives an aborted run up with the check's reason, and lets a run without a window through", async () => {
    const { port } = fakeWindow({ state: state(false, false, false), lifecycle: shown });
    expect(await windowChecks({}, port, runState(true)).still("pre-pipeline-cancelled")).toBe("pre-pipeline-cancelled");
    expect(
      await windowChecks({ skipShowTranslationWindow: true }, port, runState()).still("pre-pipeline-cancelled"),
    ).toBe(null);
  });
});
