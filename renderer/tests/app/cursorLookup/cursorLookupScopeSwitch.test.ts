// A presented lookup switched between its word and its sentence: only its
// own presses may switch it, only to a text the hit holds; the switch is a
// newer press of the same interaction, the outline one generation on around
// the other text, the older panel text and notice put away, and the other
// text handed to the panel with the new token.
import { describe, expect, it } from "vitest";
import { CursorLookupInteractions, type CursorLookupBus } from "../../../src/app/cursorLookup/cursorLookupInteractions";
import { switchCursorLookupScope, switchScopeCommand } from "../../../src/app/cursorLookup/cursorLookupScopeSwitch";

const fragment = (x: number, width: number) => ({
  displayId: "display-1",
  globalLogical: { x, y: 100, width, height: 20 },
});
const selection = (text: string, x: number, width: number) => ({
  recognizedText: text,
  queryText: text,
  geometry: { writingLayout: "horizontal", fragments: [fragment(x, width)], highlightFragments: [fragment(x, width)] },
  fidelity: { boundary: "system_segmenter", geometry: "enclosing" },
});
const bothHit = {
  source: "native_ocr",
  target: { id: "t" },
  anchor: { displayId: "display-1", globalLogical: { x: 150, y: 110 } },
  selections: { word: selection("brown", 140, 40), sentence: selection("The quick brown fox.", 60, 200) },
};
const wordOnlyHit = { ...bothHit, selections: { word: bothHit.selections.word } };

async function setUp(hit: unknown = bothHit, style = { show: true, color: "#00D5FF" }) {
  const calls: Array<{ id: string; args: unknown; target: string }> = [];
  const shown: Array<Record<string, unknown>> = [];
  const handed: Array<Record<string, unknown>> = [];
  const degraded: string[] = [];
  const bus: CursorLookupBus = {
    execute: (id, args, { target }) => {
      calls.push({ id, args, target });
      return Promise.resolve({});
    },
  };
  const interactions = new CursorLookupInteractions({
    bus: () => bus,
    invoke: (command) => Promise.resolve(command === "beginOcrHighlightReplacement" ? 7 : { status: "applied" }),
    newId: () => "interaction-1",
    degraded: (line) => void degraded.push(line),
  });
  // An earlier press of another window's making, so this press's revision is above 1.
  interactions.accept({ interactionId: "earlier", revision: 3 });
  const { token, highlight } = await interactions.begin();
  interactions.present(token, { activeScope: "word", highlightIdentity: highlight, hit, highlightStyle: style });
  await interactions.cleanedUp;
  calls.length = 0;
  let ids = 0;
  const deps = {
    interactions,
    showHighlight: (request: Record<string, unknown>) => {
      shown.push(request);
      return Promise.resolve({ status: "applied" });
    },
    handToPanel: (f: Record<string, unknown> & { id: string; text: string }) => {
      handed.push(f);
      return Promise.resolve(true);
    },
    newId: () => `fragment-${++ids}`,
    degraded: (line: string) => void degraded.push(line),
  };
  return { interactions, token, deps, calls, shown, handed, degraded };
}

describe("switching a presented lookup between its word and its sentence", () => {
  it("outlines the sentence one generation on and hands it to the panel with a newer token", async () => {
    const { interactions, token, deps, calls, shown, handed } = await setUp();
    const answer = await switchCursorLookupScope(deps, { cursorLookupInteractionToken: token, scope: "sentence" });
    expect(answer).toEqual({ switched: true, scope: "sentence" });
    const next = { interactionId: "interaction-1", revision: token.revision + 1 };
    expect(interactions.latestToken).toEqual(next);
    expect(interactions.record).toMatchObject({
      phase: "presenting",
      token: next,
      activeScope: "sentence",
      highlightIdentity: { sessionId: 7, generation: 2 },
      translationGeneration: 1,
      captureRevision: token.revision,
    });
    expect(shown).toEqual([
      {
        sessionId: 7,
        generation: 2,
        writingLayout: "horizontal",
        fragments: [fragment(60, 200)],
        color: "#00D5FF",
      },
    ]);
    expect(handed).toEqual([
      {
        id: "fragment-1",
        text: "The quick brown fox.",
        source: "cursor-lookup",
        cursorLookupScope: "sentence",
        cursorLookupScopes: ["word", "sentence"],
        cursorLookupInteractionToken: next,
      },
    ]);
    // The older panel text and notice go, side by side.
    await interactions.cleanedUp;
    expect(calls.map((call) => [call.id, call.target, call.args])).toEqual([
      ["window.invalidateCursorLookupFeedback", "capsule", { cursorLookupInteractionToken: next }],
      ["translate.panel.invalidateCursorLookupInteraction", "translation", { cursorLookupInteractionToken: next }],
    ]);

    // Back to the word, from the panel that now holds the newer token.
    const back = await switchCursorLookupScope(deps, { cursorLookupInteractionToken: next, scope: "word" });
    expect(back).toEqual({ switched: true, scope: "word" });
    expect(shown.at(-1)).toMatchObject({ generation: 3, fragments: [fragment(140, 40)] });
    expect(handed.at(-1)).toMatchObject({ text: "brown", cursorLookupScope: "word" });
    expect(interactions.record).toMatchObject({ activeScope: "word", translationGeneration: 2 });
  });

  it("is refused for a press that is not the presentation's, a scope the hit lacks, or nothing presented", async () => {
    const cases: Array<[string, (s: Awaited<ReturnType<typeof setUp>>) => unknown, unknown?]> = [
      ["another interaction", (s) => ({ interactionId: "other", revision: s.token.revision })],
      ["a revision before the press", (s) => ({ interactionId: "interaction-1", revision: s.token.revision - 1 })],
      ["a revision not yet given", (s) => ({ interactionId: "interaction-1", revision: s.token.revision + 5 })],
      ["a hit without a sentence", (s) => s.token, wordOnlyHit],
    ];
    for (const [name, tokenOf, hit] of cases) {
      const state = await setUp(hit ?? bothHit);
      const answer = await switchCursorLookupScope(state.deps, {
        cursorLookupInteractionToken: tokenOf(state),
        scope: "sentence",
      });
      expect(answer, name).toEqual({ switched: false });
      expect(state.shown, name).toEqual([]);
      expect(state.handed, name).toEqual([]);
      expect(state.interactions.record?.activeScope, name).toBe("word");
    }
    const closed = await setUp();
    closed.interactions.close(closed.token);
    expect(
      await switchCursorLookupScope(closed.deps, { cursorLookupInteractionToken: closed.token, scope: "sentence" }),
      "a closed lookup",
    ).toEqual({ switched: false });
  });

  it("names what is missing in an ask that cannot be a switch", async () => {
    const { deps, token } = await setUp();
    await expect(switchCursorLookupScope(deps, { scope: "sentence" })).rejects.toThrow(
      `${switchScopeCommand} requires a cursorLookupInteractionToken`,
    );
    await expect(switchCursorLookupScope(deps, { cursorLookupInteractionToken: token, scope: "page" })).rejects.toThrow(
      `${switchScopeCommand} requires a scope, word or sentence`,
    );
  });

  it("switches without an outline when the lookup shows none, and says when the panel did not take the text", async () => {
    const state = await setUp(bothHit, { show: false, color: "#B6F000" });
    state.deps.handToPanel = () => Promise.resolve(false);
    const answer = await switchCursorLookupScope(state.deps, {
      cursorLookupInteractionToken: state.token,
      scope: "sentence",
    });
    expect(answer).toEqual({ switched: true, scope: "sentence" });
    expect(state.shown).toEqual([]);
    expect(state.degraded).toContain("[cursor-word] the panel did not take the sentence");
  });
});
