import { describe, expect, it } from "vitest";
import { discoverBuiltinExtensions } from "../../../src/extensions/builtin/registry";
import { keysGivenWhenInSource } from "../../../src/extensions/model/whenInSource";
import { ExtensionHarness } from "./harness/sandboxHarness";

type Preferences = Record<string, { when?: unknown } | undefined> | undefined;

describe("the fields a script's text gives a `when`", () => {
  it("are, for every built-in, the fields whose loaded script has a `when`", () => {
    const { extensions } = discoverBuiltinExtensions();
    let withWhen = 0;
    for (const e of extensions) {
      const keys = [
        ...Object.keys(e.manifest.service?.preferences ?? {}),
        ...(e.manifest.capabilities ?? []).flatMap((c) => Object.keys(c.preferences ?? {})),
      ];
      const handlers = ExtensionHarness.load(e.sourceCode, { instanceId: `${e.extensionId}#when` }).handlers as {
        service?: { preferences?: Preferences };
        capabilities?: Record<string, { preferences?: Preferences }>;
      };
      const decided = new Set<string>();
      const note = (preferences: Preferences) => {
        for (const [key, field] of Object.entries(preferences ?? {}))
          if (typeof field?.when === "function") decided.add(key);
      };
      note(handlers.service?.preferences);
      for (const capability of Object.values(handlers.capabilities ?? {})) note(capability?.preferences);
      withWhen += decided.size;
      expect([...keysGivenWhenInSource(e.sourceCode, keys)].sort(), e.folder).toEqual([...decided].sort());
    }
    expect(withWhen).toBeGreaterThan(0);
  });

  it.each([
    { name: "a property", source: `x({ legacy: { deps: [], when: function () { return false; } } })`, found: true },
    { name: "a method", source: `x({ "legacy": { when(config) { return !!config; } } })`, found: true },
    {
      name: "a nested object's",
      source: `x({ legacy: { options: { when: 1 } }, other: { when: () => 1 } })`,
      found: false,
    },
    {
      name: "in a string or a comment",
      source: `x({ legacy: { label: "when: now", /* when: */ deps: [] } })`,
      found: false,
    },
    { name: "a field not in the text", source: `x({ other: { when: () => false } })`, found: false },
  ])("takes $name `when` as the field's: $found", ({ source, found }) => {
    expect(keysGivenWhenInSource(source, ["legacy"]).has("legacy")).toBe(found);
  });
});
