// The capsule's words when its action found no text: the capture's reason,
// never "Select some text first." for a selection the capture refused.
import { describe, expect, it } from "vitest";
import { en } from "../../src/core/i18n/en";
import { capsuleRefusalKey } from "../../src/pages/capsule/capsuleRefusal";

describe("why the capsule's action found no text", () => {
  const cases: Array<[string | undefined, string]> = [
    ["EVIDENCE_MISMATCH", "The selection changed before it could be read. Select the text again."],
    ["STALE_SNAPSHOT", "The selection changed before it could be read. Select the text again."],
    ["NO_SELECTION", "No selected text could be read from this window."],
    ["HIGH_INTEGRITY_TARGET_UNAVAILABLE", "This application runs as administrator, so its selection can't be read."],
    ["PERMISSION_NOT_GRANTED_ACCESSIBILITY", "Reading the selection needs accessibility permission."],
    ["CAPTURE_FAILED", "The selected text could not be read from this window."],
    [undefined, "The selected text could not be read from this window."],
  ];
  for (const [reason, text] of cases)
    it(`says so for ${reason ?? "no reason"}`, () => {
      expect(en[capsuleRefusalKey(reason)]).toBe(text);
      expect(en[capsuleRefusalKey(reason)]).not.toBe(en["capsule.noSelection"]);
    });
});
