// The mini panel shows (copies, hands to the panel) only the run of the text
// it shows: a new selection is drawn before its run starts, and the run before
// it, of another word and already done, must not pass for its translation.
import { describe, expect, it } from "vitest";
import { miniRunOf } from "../../src/pages/capsule/miniRun";
import type { LiveRun } from "../../src/shared/liveTranslation";

const run = (text: string, correlationId: string | null = "run-1"): LiveRun => ({
  correlationId,
  text,
  sourceLang: null,
  targetLang: "fr",
  order: correlationId ? ["llm"] : [],
  names: correlationId ? { llm: "LLM translator" } : {},
  views: correlationId ? { llm: { blocks: [], failure: null, status: "done" } } : {},
  running: false,
  failure: null,
});

describe("the run the mini panel shows", () => {
  it.each([
    { case: "the run of its text", mini: { text: "quick" }, live: run("quick"), shown: true },
    {
      case: "the done run of the word before, its own not started yet",
      mini: { text: "quick" },
      live: run("fox"),
      shown: false,
    },
    { case: "no run yet", mini: { text: "quick" }, live: run("", null), shown: false },
    { case: "no mini panel", mini: null, live: run("quick"), shown: false },
  ])("$case", ({ mini, live, shown }) => {
    expect(miniRunOf(mini, live)).toBe(shown ? live : null);
  });
});
