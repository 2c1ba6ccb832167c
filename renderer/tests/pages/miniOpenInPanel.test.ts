// "Open in panel" from the capsule's mini panel: when the panel does not open
// or take the text, the person reads why, in their language, on the surface
// that is still shown (the mini panel before it closed, the capsule's notice after).
import { afterEach, describe, expect, it } from "vitest";
import { CommandBus } from "../../src/core/bus/commandBus";
import { failureWords } from "../../src/core/failureKinds";
import { setUiLanguage, t, uiLanguages } from "../../src/core/i18n/textCatalogue";
import { type MiniOpenDeps, openMiniInPanel, panelTookNoTextText } from "../../src/pages/capsule/miniOpenInPanel";
import { handTextToPanel, panelFragmentCommand } from "../../src/shared/panelHandOver";
import { MemoryBusNetwork } from "../support/memoryBus";

afterEach(() => setUiLanguage("en"));

function steps(overrides: Partial<MiniOpenDeps>) {
  const done: string[] = [];
  const deps: MiniOpenDeps = {
    showPanel: async () => void done.push("show"),
    handRun: async () => (done.push("run"), false),
    closeMini: async () => void done.push("close mini"),
    handText: async () => (done.push("text"), true),
    ...overrides,
  };
  return { deps, done };
}

const reject = (error: unknown) => () => Promise.reject(error);

describe("open in panel from the mini panel", () => {
  it.each([
    {
      name: "the panel window is not there",
      overrides: { showPanel: reject("logical window 'translation' has no active WebView host") },
      kind: "unavailable",
      miniOpen: true,
    },
    {
      name: "the native side refused to show it",
      overrides: { showPanel: reject(new Error("show_translation_near_cursor: monitor lookup failed")) },
      kind: "unexpected",
      miniOpen: true,
    },
    {
      name: "the panel did not take the text",
      overrides: { handText: async () => false },
      kind: "unavailable",
      miniOpen: false,
      cause: panelTookNoTextText,
    },
  ])("says why when $name", async ({ overrides, kind, miniOpen, ...rest }) => {
    const { deps } = steps(overrides);
    const outcome = await openMiniInPanel(deps);
    expect(outcome).toMatchObject({ opened: false, miniOpen, failure: { kind } });
    if ("cause" in rest) expect(outcome).toMatchObject({ failure: { cause: rest.cause } });
    if (outcome.opened) return;
    for (const language of uiLanguages) {
      await setUiLanguage(language);
      const plain = failureWords(outcome.failure, t, false);
      // One sentence in the person's language; the cause only in developer mode.
      expect(plain.cause, language).toBeNull();
      const sentence = t("capsule.openInPanelFailed", { cause: plain.reason });
      expect(sentence, language).not.toMatch(/\{cause\}|WebView|monitor|panel did not take/);
      expect(failureWords(outcome.failure, t, true).cause, language).not.toBeNull();
    }
  });

  it("hands the run over when the panel takes it, else the text, and only then closes the mini panel", async () => {
    const run = steps({ handRun: async () => true });
    expect(await openMiniInPanel(run.deps)).toEqual({ opened: true });
    expect(run.done).toEqual(["show"]);
    const text = steps({});
    expect(await openMiniInPanel(text.deps)).toEqual({ opened: true });
    expect(text.done).toEqual(["show", "run", "close mini", "text"]);
  });

  it("hands the text to the panel over a real bus", async () => {
    const network = new MemoryBusNetwork();
    const capsule = new CommandBus("capsule", network.transport("capsule"));
    const panel = new CommandBus("translation", network.transport("translation"));
    const taken: unknown[] = [];
    panel.register({
      id: panelFragmentCommand,
      senders: ["capsule"],
      run: (args) => (taken.push(args), { accepted: true }),
    });
    await Promise.all([capsule.connect(), panel.connect()]);
    const handText = () => handTextToPanel(capsule, { id: "mini-1", text: "Guten Morgen" });
    expect(await openMiniInPanel(steps({ handText }).deps)).toEqual({ opened: true });
    expect(taken).toEqual([expect.objectContaining({ id: "mini-1", text: "Guten Morgen" })]);
  });
});
