// The translation panel's sessions as other windows reach them over the bus:
// each ask names the session it means, a replaced one is refused, and
// handed-over text is shown only when its window commits it.
import { describe, expect, it } from "vitest";
import { CommandBus, refusedBusSenderText } from "../../src/core/bus/commandBus";
import { panelBusCommands } from "../../src/pages/translation/panelBusCommands";
import { usePanel } from "../../src/pages/translation/translationPanelState";
import {
  createPanelSessions,
  leaseRefusedText,
  needsIdText,
  needsSessionText,
  needsTextText,
  needsWordText,
  nothingToRunText,
  staleSessionText,
  unknownExecutableText,
  unknownHandoffText,
} from "../../src/pages/translation/panelSessions";
import { MemoryBusNetwork } from "../support/memoryBus";

const liveRun = (correlationId: string, running = false) => ({
  correlationId,
  text: "Guten Morgen",
  sourceLang: null,
  targetLang: "en",
  order: ["a"],
  names: { a: "Service a" },
  views: { a: { blocks: [{ type: "text", text: "Good morning" }], failure: null, status: "done" } },
  running,
  failure: null,
});

async function panelWindows(options: { leaseValid?: boolean } = {}) {
  const network = new MemoryBusNetwork();
  const panel = new CommandBus("translation", network.transport("translation"));
  const capsule = new CommandBus("capsule", network.transport("capsule"));
  const main = new CommandBus("main", network.transport("main"));
  const toolbar = new CommandBus("region-translation-toolbar", network.transport("region-translation-toolbar"));
  let ids = 0;
  const calls: string[] = [];
  const sessions = createPanelSessions(
    {
      newId: () => `id-${(ids += 1)}`,
      defaultTargetLang: () => "en",
      reveal: async () => void calls.push("reveal"),
      validateMiniLease: async (leaseId) => {
        calls.push(`validate ${leaseId}`);
        return options.leaseValid !== false;
      },
      closeMini: async (leaseId) => void calls.push(`close mini ${leaseId}`),
      commitCapsuleTakeover: async (takeover) =>
        void calls.push(`takeover ${takeover.diagnosticId} ${takeover.inputSequence}`),
    },
    () => {},
  );
  panel.registerAll(panelBusCommands(sessions));
  await Promise.all([panel.connect(), capsule.connect(), main.connect(), toolbar.connect()]);
  const ask = <T = Record<string, unknown>>(from: CommandBus, id: string, args: unknown) =>
    from.execute<T>(id, args, { target: "translation" });
  return { sessions, calls, panel, capsule, main, toolbar, ask };
}

describe("translation panel sessions", () => {
  const refusals: Array<{ id: string; args: unknown; error: string }> = [
    { id: "translate.panel.submit", args: { text: "  " }, error: needsTextText("translate.panel.submit") },
    {
      id: "translate.panel.translateTextWithPresentation",
      args: {},
      error: needsTextText("translate.panel.translateTextWithPresentation"),
    },
    {
      id: "translate.panel.applyLookupWord",
      args: { word: " " },
      error: needsWordText("translate.panel.applyLookupWord"),
    },
    {
      id: "translate.panel.applyStaticResultSession",
      args: { text: "", results: [] },
      error: needsTextText("translate.panel.applyStaticResultSession"),
    },
    { id: "panelSession.rerunTranslation", args: {}, error: needsSessionText("panelSession.rerunTranslation") },
    { id: "panelSession.rerunTranslation", args: { sessionId: "gone" }, error: staleSessionText("gone") },
    {
      id: "panelSession.runExecutable",
      args: { sessionId: "gone", executable: "retranslate" },
      error: staleSessionText("gone"),
    },
    {
      id: "translate.panel.bindTranslationExecution",
      args: { sessionId: "gone", correlationId: "c" },
      error: staleSessionText("gone"),
    },
    {
      id: "translate.panel.retirePresentationIfCurrent",
      args: {},
      error: needsIdText("translate.panel.retirePresentationIfCurrent", "a sessionId or presentationId"),
    },
    {
      id: "translate.panel.invalidateCursorLookupInteraction",
      args: {},
      error: needsIdText("translate.panel.invalidateCursorLookupInteraction", "an interactionId"),
    },
    {
      id: "translate.panel.presentCapturedFragmentTransaction",
      args: { fragment: { text: "x" } },
      error: needsIdText("translate.panel.presentCapturedFragmentTransaction", "a transactionId"),
    },
    {
      id: "translate.panel.stagePanelSessionHandoff",
      args: { kind: "mini-live", live: liveRun("c") },
      error: needsIdText("translate.panel.stagePanelSessionHandoff", "the mini panel's leaseId"),
    },
    {
      id: "translate.panel.stagePanelSessionHandoff",
      args: { kind: "mini-live", leaseId: "l", live: {} },
      error: needsIdText("translate.panel.stagePanelSessionHandoff", "the live run's correlationId"),
    },
    { id: "translate.panel.commitPanelSessionHandoff", args: { handoffId: "h" }, error: unknownHandoffText("h") },
    {
      id: "translate.panel.commitPreparedLiveTranslationPresentation",
      args: { preparationId: "p" },
      error: "the translation panel holds no prepared run p",
    },
    {
      id: "translate.panel.runTrayDisplayExecutable",
      args: { text: "x" },
      error: "translate.panel.runTrayDisplayExecutable needs the executableId of the tray item",
    },
  ];
  for (const c of refusals) {
    it(`refuses ${c.id} with ${JSON.stringify(c.args)}`, async () => {
      const w = await panelWindows();
      await expect(w.ask(w.main, c.id, c.args)).rejects.toThrow(c.error);
      expect(w.sessions.current.kind).toBe("empty");
    });
  }

  it("runs a submitted text, runs it again for another language, and refuses the replaced session", async () => {
    const w = await panelWindows();
    const first = await w.ask<{ sessionId: string }>(w.main, "translate.panel.submit", { text: "Guten Tag" });
    expect(w.sessions.current).toMatchObject({ kind: "live", text: "Guten Tag", targetLang: "en", runKey: 1 });
    await w.ask(w.main, "translate.panel.bindTranslationExecution", {
      sessionId: first.sessionId,
      correlationId: "r1",
    });
    await w.ask(w.capsule, "panelSession.rerunTranslation", { sessionId: first.sessionId, targetLang: "fr" });
    expect(w.sessions.current).toMatchObject({
      sessionId: first.sessionId,
      runKey: 2,
      targetLang: "fr",
      forceRefresh: true,
      phase: "starting",
      correlationId: null,
    });
    // The end of the run before the rerun changes nothing.
    await w.ask(w.main, "translate.panel.reportTranslationExecutionTerminal", {
      sessionId: first.sessionId,
      correlationId: "r1",
      outcome: "completed",
    });
    expect(w.sessions.current.phase).toBe("starting");
    await w.ask(w.main, "translate.panel.bindTranslationExecution", {
      sessionId: first.sessionId,
      correlationId: "r2",
    });
    await w.ask(w.main, "translate.panel.reportTranslationExecutionTerminal", {
      sessionId: first.sessionId,
      correlationId: "r2",
      outcome: "cancelled",
    });
    expect(w.sessions.current.phase).toBe("cancelled");
    const second = await w.ask<{ sessionId: string }>(w.main, "translate.panel.applyLookupWord", {
      word: "serendipity",
      context: "A happy serendipity.",
    });
    expect(second.sessionId).not.toBe(first.sessionId);
    expect(w.sessions.current).toMatchObject({
      kind: "lookup",
      lookup: { words: ["serendipity"], context: "A happy serendipity." },
    });
    await expect(w.ask(w.capsule, "panelSession.rerunTranslation", { sessionId: first.sessionId })).rejects.toThrow(
      staleSessionText(first.sessionId),
    );
    expect(await w.ask(w.capsule, "panelSession.getActiveSnapshot", {})).toMatchObject({
      sessionId: second.sessionId,
      kind: "lookup",
    });
    await expect(
      w.ask(w.main, "panelSession.runExecutable", { sessionId: second.sessionId, executable: "explode" }),
    ).rejects.toThrow(unknownExecutableText("explode"));
    await expect(w.ask(w.toolbar, "panelSession.rerunTranslation", { sessionId: second.sessionId })).rejects.toThrow(
      refusedBusSenderText("panelSession.rerunTranslation", "region-translation-toolbar"),
    );
  });

  it("looks the word under the pointer up as a word, and a sentence translates", async () => {
    const w = await panelWindows();
    await w.ask(w.main, "translate.panel.acceptCapturedFragment", { id: "c1", text: "quick", source: "cursor-lookup" });
    expect(w.sessions.current).toMatchObject({ kind: "lookup", origin: "cursor-lookup", lookup: { words: ["quick"] } });
    await w.ask(w.main, "translate.panel.acceptCapturedFragment", {
      id: "c2",
      text: "the quick fox",
      source: "cursor-lookup",
    });
    expect(w.sessions.current).toMatchObject({ kind: "live", text: "the quick fox" });
    const words = await w.ask<{ sessionId: string }>(w.main, "panelSession.getActiveSnapshot", {});
    await w.ask(w.main, "panelSession.runExecutable", { sessionId: words.sessionId, executable: "lookup-words" });
    expect(w.sessions.current).toMatchObject({ kind: "lookup", lookup: { words: ["the", "quick", "fox"] }, runKey: 2 });
  });

  it("translates a sentence read under the pointer even when it is one run of letters, and keeps its scopes", async () => {
    const w = await panelWindows();
    const token = { interactionId: "i1", revision: 2 };
    await w.ask(w.main, "translate.panel.acceptCapturedFragment", {
      id: "s1",
      text: "\u4eca\u5929\u5f88\u597d\u3002",
      source: "cursor-lookup",
      cursorLookupScope: "sentence",
      cursorLookupScopes: ["sentence", "word", "page"],
      cursorLookupInteractionToken: token,
    });
    expect(w.sessions.current).toMatchObject({ kind: "live", interactionToken: token });
    expect(usePanel.getState().captured?.lookupScope).toEqual({
      scope: "sentence",
      scopes: ["word", "sentence"],
      token,
    });
    // Without a token the panel cannot ask for the other scope.
    await w.ask(w.main, "translate.panel.acceptCapturedFragment", {
      id: "s2",
      text: "quick",
      source: "cursor-lookup",
      cursorLookupScope: "word",
      cursorLookupScopes: ["word", "sentence"],
    });
    expect(w.sessions.current).toMatchObject({ kind: "lookup" });
    expect(usePanel.getState().captured?.lookupScope).toBeUndefined();
  });

  it("shows a handed-over text only on commit, tells the capsule of the takeover, and drops an older handover", async () => {
    const w = await panelWindows();
    const stale = await w.ask<{ handoffId: string }>(w.capsule, "translate.panel.stagePanelSessionHandoff", {
      fragment: { id: "d0", text: "old" },
    });
    const staged = await w.ask<{ handoffId: string }>(w.capsule, "translate.panel.stagePanelSessionHandoff", {
      fragment: { id: "d1", text: "brown fox" },
      takeover: { diagnosticId: "d1", inputSequence: 7 },
    });
    expect(w.sessions.current.kind).toBe("empty");
    expect(await w.ask(w.capsule, "translate.panel.validatePanelSessionHandoff", stale)).toEqual({ valid: false });
    expect(await w.ask(w.capsule, "translate.panel.validatePanelSessionHandoff", staged)).toEqual({ valid: true });
    await w.ask(w.capsule, "translate.panel.commitPanelSessionHandoff", staged);
    expect(w.calls).toEqual(["takeover d1 7"]);
    expect(w.sessions.current).toMatchObject({ kind: "live", text: "brown fox", origin: "capsule" });
    await expect(w.ask(w.capsule, "translate.panel.commitPanelSessionHandoff", staged)).rejects.toThrow(
      unknownHandoffText(staged.handoffId),
    );
    const again = await w.ask<{ handoffId: string }>(w.capsule, "translate.panel.stagePanelSessionHandoff", {
      fragment: { id: "d2", text: "jumps" },
    });
    expect(await w.ask(w.capsule, "translate.panel.rollbackPanelSessionHandoff", again)).toEqual({ rolledBack: true });
    expect(w.sessions.current.text).toBe("brown fox");
  });

  it("takes the mini panel's run over only while the mini panel still holds its lease", async () => {
    const held = await panelWindows();
    const staged = await held.ask<{ handoffId: string }>(held.capsule, "translate.panel.stagePanelSessionHandoff", {
      kind: "mini-live",
      leaseId: "lease-1",
      live: liveRun("mini-run", true),
    });
    await held.ask(held.capsule, "translate.panel.commitPanelSessionHandoff", staged);
    expect(held.calls).toEqual(["validate lease-1", "close mini lease-1"]);
    expect(held.sessions.current).toMatchObject({
      kind: "mini-live",
      correlationId: "mini-run",
      phase: "running",
      live: { views: { a: { status: "done" } } },
    });
    const { sessionId } = held.sessions.current;
    await held.ask(held.capsule, "translate.panel.applyMiniLiveSessionUpdate", {
      sessionId,
      live: { correlationId: "mini-run", running: false },
    });
    expect(held.sessions.current.phase).toBe("completed");
    await expect(
      held.ask(held.capsule, "translate.panel.applyMiniLiveSessionUpdate", {
        sessionId,
        live: { correlationId: "another-run" },
      }),
    ).rejects.toThrow(staleSessionText(sessionId));

    const lost = await panelWindows({ leaseValid: false });
    const refused = await lost.ask<{ handoffId: string }>(lost.capsule, "translate.panel.stagePanelSessionHandoff", {
      kind: "mini-live",
      leaseId: "lease-2",
      live: liveRun("mini-run"),
    });
    await expect(lost.ask(lost.capsule, "translate.panel.commitPanelSessionHandoff", refused)).rejects.toThrow(
      leaseRefusedText("lease-2"),
    );
    expect(lost.calls).toEqual(["validate lease-2"]);
    expect(lost.sessions.current.kind).toBe("empty");
  });

  it("prepares a run, binds its presentation and shows it on commit; a newer preparation replaces it", async () => {
    const w = await panelWindows();
    const first = await w.ask<{ preparationId: string }>(w.main, "translate.panel.prepareLiveTranslation", {
      text: "eins",
    });
    const second = await w.ask<{ preparationId: string }>(w.main, "translate.panel.prepareLiveTranslation", {
      text: "zwei",
      targetLang: "ja",
    });
    expect(await w.ask(w.main, "translate.panel.validatePreparedLiveTranslation", first)).toEqual({ valid: false });
    expect(
      await w.ask(w.main, "translate.panel.bindPreparedLiveTranslationPresentation", { ...first, presentationId: "p" }),
    ).toEqual({ bound: false });
    expect(
      await w.ask(w.main, "translate.panel.bindPreparedLiveTranslationPresentation", {
        ...second,
        presentationId: "p2",
      }),
    ).toEqual({ bound: true });
    expect(w.sessions.current.kind).toBe("empty");
    await w.ask(w.main, "translate.panel.commitPreparedLiveTranslationPresentation", second);
    expect(w.sessions.current).toMatchObject({ kind: "live", text: "zwei", targetLang: "ja", presentationId: "p2" });
    expect(await w.ask(w.main, "translate.panel.discardPreparedLiveTranslation", second)).toEqual({ discarded: false });
    expect(await w.ask(w.main, "translate.panel.retirePresentationIfCurrent", { presentationId: "other" })).toEqual({
      retired: false,
    });
    expect(await w.ask(w.main, "translate.panel.retirePresentationIfCurrent", { presentationId: "p2" })).toEqual({
      retired: true,
    });
    expect(w.sessions.current.kind).toBe("empty");
    expect(await w.ask(w.main, "panelSession.getActiveSnapshot", {})).toBeNull();
  });

  it("shows results as they are, brings the panel forward for a show, and empties for an empty input", async () => {
    const w = await panelWindows();
    await w.ask(w.main, "translate.panel.showStaticResultSession", {
      text: "Hallo",
      targetLang: "en",
      results: [
        { serviceLabel: "A", status: "done", text: "Hello" },
        { serviceLabel: "B", status: "error", text: "refused" },
      ],
    });
    expect(w.calls).toEqual(["reveal"]);
    expect(w.sessions.current).toMatchObject({ kind: "static", results: [{ text: "Hello" }, { status: "error" }] });
    await w.ask(w.main, "translate.panel.applyEmptyInput", {});
    expect(w.sessions.current.kind).toBe("empty");
    await expect(
      w.ask(w.main, "panelSession.rerunTranslation", { sessionId: w.sessions.current.sessionId }),
    ).rejects.toThrow(nothingToRunText(w.sessions.current.sessionId));
    await w.ask(w.main, "translate.panel.acceptCapturedFragment", { id: "x", text: "word", interactionId: "i-1" });
    expect(await w.ask(w.main, "translate.panel.invalidateCursorLookupInteraction", { interactionId: "i-2" })).toEqual({
      invalidated: false,
    });
    expect(await w.ask(w.main, "translate.panel.invalidateCursorLookupInteraction", { interactionId: "i-1" })).toEqual({
      invalidated: true,
    });
    expect(w.sessions.current.kind).toBe("empty");
  });
});
