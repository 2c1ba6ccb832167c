import { describe, expect, it } from "vitest";
import { capsuleWorkflows, maxCapsuleWorkflows, withCapsuleChoice } from "../../src/shared/capsuleWorkflows";
import type { UserWorkflow } from "../../src/shared/userWorkflows";

const workflow = (id: string): UserWorkflow => ({
  id,
  label: id,
  startInputHint: "",
  steps: [],
  createdAtMs: 0,
  updatedAtMs: 0,
});

describe("the person's workflows on the capsule's bar", () => {
  const all = ["user:a", "user:b", "user:c", "user:d"].map(workflow);
  it.each([
    [undefined, ["user:a", "user:b", "user:c"]],
    [["user:b"], ["user:a", "user:c", "user:d"]],
    [["user:a", "user:b", "user:c", "user:d"], []],
    // A setting that is no list hides nothing.
    [{ "user:a": true }, ["user:a", "user:b", "user:c"]],
  ])("with %o hidden the bar has %o", (hidden, shown) => {
    expect(capsuleWorkflows(all, hidden).map((entry) => entry.id)).toEqual(shown);
    expect(shown.length).toBeLessThanOrEqual(maxCapsuleWorkflows);
  });

  it("keeps the other entries of the setting as a choice changes", () => {
    expect(withCapsuleChoice(["user:a", 7], "user:b", false)).toEqual(["user:a", 7, "user:b"]);
    expect(withCapsuleChoice(["user:a", "user:b", "user:a"], "user:a", true)).toEqual(["user:b"]);
    expect(withCapsuleChoice(["user:a"], "user:a", false)).toEqual(["user:a"]);
    expect(withCapsuleChoice(undefined, "user:a", true)).toEqual([]);
  });
});
