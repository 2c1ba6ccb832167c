import { describe, expect, it } from "vitest";
import {
  acceptLifecycleOutcome,
  useTranslationWindowLifecycle,
} from "../../../src/pages/translation/translationWindowEvents";

describe("the translation window's lifecycle events", () => {
  it("keeps the newest show or hide of the panel and leaves a late older one aside", () => {
    const cases: Array<[boolean, unknown, boolean, { visible: boolean | null; version: number }]> = [
      [true, { label: "translation", version: 7, intent: "show" }, true, { visible: true, version: 7 }],
      [false, { label: "translation", version: 8, intent: "hide" }, true, { visible: false, version: 8 }],
      // A show of version 7 that arrives after the hide of 8 changes nothing.
      [true, { label: "translation", version: 7, intent: "show" }, false, { visible: false, version: 8 }],
      [true, { label: "capsule", version: 9 }, false, { visible: false, version: 8 }],
      [true, { label: "translation" }, false, { visible: false, version: 8 }],
      [true, null, false, { visible: false, version: 8 }],
      [true, { label: "translation", version: 9, intent: "show" }, true, { visible: true, version: 9 }],
    ];
    for (const [visible, payload, taken, state] of cases) {
      expect(acceptLifecycleOutcome(visible, payload), JSON.stringify(payload)).toBe(taken);
      expect(useTranslationWindowLifecycle.getState(), JSON.stringify(payload)).toMatchObject(state);
    }
  });
});
