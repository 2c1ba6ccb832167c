import { describe, expect, it } from "vitest";
import { movedMember, serviceNameOf } from "../../src/translation/defaultSetEdits";
import type { DefaultSetMember } from "../../src/translation/defaultSets";

const member = (refKey: string): DefaultSetMember => ({ capabilityInstanceRefKey: refKey, enabled: true });
const order = (members: DefaultSetMember[]) => members.map((entry) => entry.capabilityInstanceRefKey).join("");

describe("default set edits", () => {
  it.each([
    { refKey: "b", step: -1, expected: "bac" },
    { refKey: "b", step: 1, expected: "acb" },
    { refKey: "a", step: -1, expected: "abc" },
    { refKey: "c", step: 1, expected: "abc" },
    { refKey: "z", step: 1, expected: "abc" },
  ] as const)("moves $refKey by $step", ({ refKey, step, expected }) => {
    const members = [member("a"), member("b"), member("c")];
    expect(order(movedMember(members, refKey, step))).toBe(expected);
    // The stored list is never changed in place.
    expect(order(members)).toBe("abc");
  });

  it.each([
    {
      refKey: `capability-ref:v1:service:${encodeURIComponent("extension:official/velquist.google-translate#default")}:translate`,
      name: "velquist.google-translate",
    },
    { refKey: "capability-ref:v1:workflow:wf-1:run", name: "wf-1" },
    { refKey: "native", name: "native" },
  ])("names a member without its service by its extension: $name", ({ refKey, name }) => {
    expect(serviceNameOf(refKey)).toBe(name);
  });
});
