import { describe, expect, it } from "vitest";
import { applyStreamEvent, startViews } from "../../../src/translation/run/streamViews";

const done = (snapshot?: unknown) => ({
  name: "translate:done" as const,
  payload: { correlationId: "r1", streamRevision: 3, ...(snapshot === undefined ? {} : { snapshot }) },
  targets: ["translation"],
});

describe("the end of a run in the windows that show it", () => {
  it.each([
    ["a source the final snapshot has done", { sources: { a: { status: "done" } } }, "done"],
    ["a source the final snapshot does not have: stopped before it answered", { sources: {} }, "cancelled"],
    ["a source the final snapshot has still loading", { sources: { a: { status: "loading" } } }, "cancelled"],
    ["a source the run left out (routing): empty, not stopped", { sources: {}, skipped: [{ id: "a" }] }, "done"],
    [
      "a source left out by its instance key",
      { sources: {}, skipped: [{ id: "llm", capabilityInstanceRefKeys: ["a"] }] },
      "done",
    ],
    [
      "a source a condition filtered out (a site rule)",
      { sources: {}, filtered: [{ id: "a", reason: "condition" }] },
      "done",
    ],
    ["no snapshot: the run's end alone", undefined, "done"],
  ])("%s", (_name, snapshot, status) => {
    const views = applyStreamEvent(startViews(["a"]), done(snapshot));
    expect(views.a?.status).toBe(status);
  });

  it("keeps a stopped source's text as it came, marked done", () => {
    const started = applyStreamEvent(startViews(["a"]), {
      name: "translate:result-batch",
      payload: {
        correlationId: "r1",
        results: [{ sourceId: "a", result: { type: "text", text: "Bon" }, fromHistory: false }],
      },
      targets: ["translation"],
    });
    expect(applyStreamEvent(started, done({ sources: {} })).a).toMatchObject({
      status: "done",
      blocks: [{ text: "Bon" }],
    });
  });
});
