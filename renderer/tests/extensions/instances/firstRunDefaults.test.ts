// The first start's default instances, from the built-ins' own manifests.
import { describe, expect, it } from "vitest";
import { builtinExtensionId, discoverBuiltinExtensions } from "../../../src/extensions/builtin/registry";
import {
  applyFirstRunDefaults,
  firstRunCompletedKey,
  firstRunSectionOf,
} from "../../../src/extensions/instances/firstRunDefaults";
import type { InstanceRecord, InstanceSave } from "../../../src/extensions/instances/instanceRecords";

const google = builtinExtensionId("google-translate");
const bing = builtinExtensionId("bing-translate");
const deepl = builtinExtensionId("deepl");

function world(
  seed: { instances?: InstanceRecord[]; settings?: Record<string, unknown>; local?: Record<string, unknown> } = {},
) {
  const saved: InstanceSave[] = [];
  const settings = { ...seed.settings };
  const local = { ...seed.local };
  const deps = {
    builtins: discoverBuiltinExtensions().extensions,
    listInstances: () => seed.instances ?? [],
    saveInstance: async (save: InstanceSave) => void saved.push(save),
    getSetting: (key: string) => settings[key],
    setSetting: async (key: string, value: unknown) => void (settings[key] = value),
    getLocal: (key: string) => local[key],
    setLocal: async (key: string, value: unknown) => void (local[key] = value),
    now: () => 1234,
  };
  return { deps, saved, settings, local };
}

const refKey = (extensionId: string, capability: string) =>
  `capability-ref:v1:service:${encodeURIComponent(`${extensionId}#default`)}:${capability}`;

describe("first-run default instances", () => {
  it("gives a new user the keyless services the manifests name, and nothing that needs a key", async () => {
    const { deps, saved, settings, local } = world();
    expect(await applyFirstRunDefaults(deps)).toBe(2);
    expect(saved.map((save) => `${save.instance.id}/${save.capability.capabilityId}`).sort()).toEqual([
      `${bing}#default/translate`,
      `${google}#default/detect-language`,
      `${google}#default/translate`,
    ]);
    expect(saved.some((save) => save.instance.extensionId === deepl)).toBe(false);
    const translation = settings["translation.defaultSet"] as {
      strategy: string;
      members: Array<{ capabilityInstanceRefKey: string }>;
    };
    // Google answers; Bing stands in when Google fails.
    expect(translation.strategy).toBe("fallback");
    expect(translation.members.map((member) => member.capabilityInstanceRefKey)).toEqual([
      refKey(google, "translate"),
      refKey(bing, "translate"),
    ]);
    // Google's detector is there to be chosen; detection itself stays with the
    // settings default, the system's detector, which needs no network.
    expect(settings["languageDetection.defaultSet"]).toBeUndefined();
    expect(local[firstRunCompletedKey]).toBe(1234);
  });

  it("runs once, and keeps what the user already has", async () => {
    const mine: InstanceRecord = { id: `${google}#default`, extensionId: google, name: "", enabled: false, values: {} };
    const ownSet = {
      capability: "translation",
      strategy: "fallback",
      members: [{ capabilityInstanceRefKey: "capability-ref:v1:mine", enabled: true }],
    };
    const cases = [
      {
        name: "already completed",
        seed: { local: { [firstRunCompletedKey]: 1 } },
        created: 0,
        savedIds: [] as string[],
        translationSet: undefined as unknown,
      },
      {
        name: "own instance and own default set",
        seed: { instances: [mine], settings: { "translation.defaultSet": ownSet } },
        created: 1,
        savedIds: [`${bing}#default`],
        translationSet: ownSet,
      },
    ];
    for (const testCase of cases) {
      const { deps, saved, settings } = world(testCase.seed);
      expect(await applyFirstRunDefaults(deps), testCase.name).toBe(testCase.created);
      expect([...new Set(saved.map((save) => save.instance.id))], testCase.name).toEqual(testCase.savedIds);
      expect(settings["translation.defaultSet"], testCase.name).toEqual(testCase.translationSet);
    }
  });

  it("starts each new default set with its capability's own strategy", async () => {
    const capabilities = [
      { id: "translate", kind: "translation" },
      { id: "read", kind: "ocr" },
      { id: "detect", kind: "language-detection" },
    ];
    const manifest = {
      capabilities,
      firstRun: { capabilities: ["translate", "read", "detect"], defaultSets: ["translate", "read", "detect"] },
    };
    const { deps, settings } = world();
    await applyFirstRunDefaults({ ...deps, builtins: [{ extensionId: "extension:official/all-kinds", manifest }] });
    const strategies = Object.fromEntries(
      ["translation.defaultSet", "ocr.defaultSet", "languageDetection.defaultSet"].map((key) => [
        key,
        (settings[key] as { strategy: string }).strategy,
      ]),
    );
    expect(strategies).toEqual({
      "translation.defaultSet": "fallback",
      "ocr.defaultSet": "primary",
      "languageDetection.defaultSet": "provider",
    });
  });

  it("keeps a set the user edited after the first start on every later start", async () => {
    const first = world();
    await applyFirstRunDefaults(first.deps);
    const edited = structuredClone(first.settings["translation.defaultSet"]) as {
      strategy: string;
      members: Array<{ capabilityInstanceRefKey: string; enabled: boolean }>;
    };
    edited.strategy = "parallel";
    edited.members.reverse();
    edited.members[0]!.enabled = false;
    const later = world({
      instances: first.saved.map((save) => ({ ...save.instance, values: {} })),
      settings: { "translation.defaultSet": edited },
      local: first.local,
    });
    expect(await applyFirstRunDefaults(later.deps)).toBe(0);
    expect(later.saved).toEqual([]);
    expect(later.settings["translation.defaultSet"]).toEqual(edited);
  });

  it("brings the sets an earlier first start left to today's, and keeps any set that differs", async () => {
    const googleInstance: InstanceRecord = {
      id: `${google}#default`,
      extensionId: google,
      name: "",
      enabled: true,
      values: {},
    };
    const googleOnly = {
      capability: "translation",
      strategy: "parallel",
      members: [{ capabilityInstanceRefKey: refKey(google, "translate"), enabled: true, displayMode: "expanded" }],
    };
    const googleDetects = {
      capability: "language-detection",
      strategy: "parallel",
      members: [{ capabilityInstanceRefKey: refKey(google, "detect-language"), enabled: true }],
    };
    const today = {
      capability: "translation",
      strategy: "fallback",
      members: [refKey(google, "translate"), refKey(bing, "translate")].map((capabilityInstanceRefKey) => ({
        capabilityInstanceRefKey,
        enabled: true,
        displayMode: "expanded",
      })),
    };
    const withGoogleOff = { ...googleOnly, members: [{ ...googleOnly.members[0], enabled: false }] };
    const cases = [
      {
        name: "both sets as the earliest start left them",
        settings: { "translation.defaultSet": googleOnly, "languageDetection.defaultSet": googleDetects },
        created: 1,
        translation: today as unknown,
        detection: null as unknown,
      },
      {
        name: "the translation set as the start before Bing left it",
        settings: { "translation.defaultSet": googleOnly },
        created: 1,
        translation: today,
        detection: undefined,
      },
      {
        name: "Google turned off: the user's",
        settings: { "translation.defaultSet": withGoogleOff, "languageDetection.defaultSet": googleDetects },
        created: 0,
        translation: withGoogleOff,
        detection: null,
      },
      {
        name: "Google alone, taking turns: the user's",
        settings: { "translation.defaultSet": { ...googleOnly, strategy: "fallback" } },
        created: 0,
        translation: { ...googleOnly, strategy: "fallback" },
        detection: undefined,
      },
    ];
    for (const testCase of cases) {
      const { deps, saved, settings, local } = world({
        instances: [googleInstance],
        settings: testCase.settings,
        local: { [firstRunCompletedKey]: 1 },
      });
      expect(await applyFirstRunDefaults(deps), testCase.name).toBe(testCase.created);
      expect([...new Set(saved.map((save) => save.instance.id))], testCase.name).toEqual(
        testCase.created ? [`${bing}#default`] : [],
      );
      expect(settings["translation.defaultSet"], testCase.name).toEqual(testCase.translation);
      expect(settings["languageDetection.defaultSet"], testCase.name).toEqual(testCase.detection);
      expect(local[firstRunCompletedKey], testCase.name).toBe(1);
      // Once brought up to date, a later start changes nothing.
      const again = world({
        instances: [googleInstance, ...saved.map((save) => ({ ...save.instance, values: {} }))],
        settings: { ...settings },
        local,
      });
      expect(await applyFirstRunDefaults(again.deps), testCase.name).toBe(0);
      expect(again.saved, testCase.name).toEqual([]);
      expect(again.settings, testCase.name).toEqual(settings);
    }
  });

  it("lets a Bing service the profile already has join the set made anew, unless it is turned off", async () => {
    const record = (extensionId: string, enabled: boolean): InstanceRecord => ({
      id: `${extensionId}#default`,
      extensionId,
      name: "",
      enabled,
      values: {},
    });
    const googleOnly = {
      capability: "translation",
      strategy: "parallel",
      members: [{ capabilityInstanceRefKey: refKey(google, "translate"), enabled: true, displayMode: "expanded" }],
    };
    for (const [bingOn, members] of [
      [true, [refKey(google, "translate"), refKey(bing, "translate")]],
      [false, [refKey(google, "translate")]],
    ] as const) {
      const { deps, saved, settings } = world({
        instances: [record(google, true), record(bing, bingOn)],
        settings: { "translation.defaultSet": googleOnly },
        local: { [firstRunCompletedKey]: 1 },
      });
      expect(await applyFirstRunDefaults(deps)).toBe(0);
      expect(saved).toEqual([]);
      const set = settings["translation.defaultSet"] as {
        strategy: string;
        members: Array<{ capabilityInstanceRefKey: string }>;
      };
      expect(set.strategy).toBe("fallback");
      expect(set.members.map((member) => member.capabilityInstanceRefKey)).toEqual(members);
    }
  });

  it("orders a set by the manifests' rank, unranked services last in discovery order", async () => {
    const builtin = (name: string, order?: number) => ({
      extensionId: `extension:official/${name}`,
      manifest: {
        capabilities: [{ id: "translate", kind: "translation" }],
        firstRun: { capabilities: ["translate"], defaultSets: ["translate"], ...(order ? { order } : {}) },
      },
    });
    const { deps, settings } = world();
    await applyFirstRunDefaults({
      ...deps,
      builtins: [builtin("a"), builtin("b", 2), builtin("c"), builtin("d", 1)],
    });
    const members = (settings["translation.defaultSet"] as { members: Array<{ capabilityInstanceRefKey: string }> })
      .members;
    expect(members.map((member) => member.capabilityInstanceRefKey)).toEqual(
      ["d", "b", "a", "c"].map((name) => refKey(`extension:official/${name}`, "translate")),
    );
  });

  it("reads only declared capabilities, and default-set members that get an instance", () => {
    const capabilities = [{ id: "translate", kind: "translation" }, { id: "speak" }];
    const cases: Array<[unknown, ReturnType<typeof firstRunSectionOf>]> = [
      [undefined, null],
      [{ capabilities: ["nope"] }, null],
      [
        { capabilities: ["translate", "nope"], defaultSets: ["translate", "speak"] },
        { capabilities: ["translate"], defaultSets: ["translate"] },
      ],
      [["translate"], null],
    ];
    for (const [firstRun, expected] of cases)
      expect(firstRunSectionOf({ firstRun, capabilities }), JSON.stringify(firstRun)).toEqual(expected);
  });
});
