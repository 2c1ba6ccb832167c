// The built-in services a new user has without configuring anything: a
// manifest's "firstRun" section names the capabilities that get an instance
// on the first start, those that join their kind's default set, and where
// in the set they stand (`order`, lower first). It runs once
// (`local.app.firstRunCompletedAt`), and never replaces what exists.
//
// A profile whose first start came before Bing joined the translation set
// still holds that start's own set, untouched since (no page edits default
// sets): Google alone, run "parallel", and Google's detector in the
// detection set. A later start brings exactly those sets to what a first
// start makes now; a set that differs in any way is the user's and is kept.
import { formatCapabilityRefKey } from "../runtime/capabilityRef";
import {
  defaultSetKeys,
  parseDefaultSet,
  type DefaultSet,
  type DefaultSetCapability,
} from "../../translation/defaultSets";
import type { InstanceRecord, InstanceSave } from "./instanceRecords";

export const firstRunCompletedKey = "local.app.firstRunCompletedAt";

export interface FirstRunSection {
  readonly capabilities: readonly string[];
  readonly defaultSets: readonly string[];
  readonly order?: number;
}

export interface FirstRunBuiltin {
  readonly extensionId: string;
  readonly manifest: { firstRun?: unknown; capabilities?: ReadonlyArray<Record<string, unknown>> };
}

const strings = (value: unknown): string[] =>
  Array.isArray(value) ? value.filter((item): item is string => typeof item === "string" && item !== "") : [];

export function firstRunSectionOf(manifest: FirstRunBuiltin["manifest"]): FirstRunSection | null {
  const section = manifest.firstRun;
  if (!section || typeof section !== "object" || Array.isArray(section)) return null;
  const record = section as Record<string, unknown>;
  const declared = new Set((manifest.capabilities ?? []).map((capability) => String(capability.id)));
  // Only capabilities the manifest declares; a default-set member needs its instance.
  const capabilities = strings(record.capabilities).filter((id) => declared.has(id));
  const defaultSets = strings(record.defaultSets).filter((id) => capabilities.includes(id));
  if (capabilities.length === 0) return null;
  return Number.isFinite(record.order)
    ? { capabilities, defaultSets, order: record.order as number }
    : { capabilities, defaultSets };
}

const setCapabilityOfKind: Readonly<Record<string, DefaultSetCapability>> = {
  translation: "translation",
  ocr: "ocr",
  "language-detection": "language-detection",
};

// The strategy a new set of each capability starts with: one translation
// shown, the next service standing in when the one before fails; the first
// OCR member is the primary; a detection set runs its first provider.
const firstRunStrategy: Readonly<Record<DefaultSetCapability, string>> = {
  translation: "fallback",
  ocr: "primary",
  "language-detection": "provider",
};

export interface FirstRunDeps {
  readonly builtins: readonly FirstRunBuiltin[];
  listInstances(): InstanceRecord[];
  saveInstance(save: InstanceSave): Promise<unknown>;
  getSetting(key: string): unknown;
  setSetting(key: string, value: unknown): Promise<void>;
  getLocal(key: string): unknown;
  setLocal(key: string, value: unknown): Promise<void>;
  now(): number;
}

const serviceRef = (capabilityInstanceId: string) =>
  formatCapabilityRefKey({
    ownerType: "service",
    ownerId: "extension:official/velquist.google-translate#default",
    capabilityInstanceId,
  });

// The sets the earliest first starts wrote, as stored.
const earlierFirstStartSets: ReadonlyArray<{ capability: DefaultSetCapability; set: DefaultSet }> = [
  {
    capability: "translation",
    set: {
      capability: "translation",
      strategy: "parallel",
      members: [{ capabilityInstanceRefKey: serviceRef("translate"), enabled: true, displayMode: "expanded" }],
    },
  },
  {
    capability: "language-detection",
    set: {
      capability: "language-detection",
      strategy: "parallel",
      members: [{ capabilityInstanceRefKey: serviceRef("detect-language"), enabled: true }],
    },
  },
];

function isEarlierFirstStartSet(stored: unknown, capability: DefaultSetCapability): boolean {
  const earlier = earlierFirstStartSets.find((entry) => entry.capability === capability);
  const parsed = parseDefaultSet(stored, capability);
  return earlier !== undefined && parsed !== null && JSON.stringify(parsed) === JSON.stringify(earlier.set);
}

// Answers the number of instances created.
export async function applyFirstRunDefaults(deps: FirstRunDeps): Promise<number> {
  const completed = deps.getLocal(firstRunCompletedKey) !== undefined && deps.getLocal(firstRunCompletedKey) !== null;
  if (!completed) return makeDefaults(deps, null);
  const earlier = earlierFirstStartSets
    .map((entry) => entry.capability)
    .filter((capability) => isEarlierFirstStartSet(deps.getSetting(defaultSetKeys[capability]), capability));
  return earlier.length === 0 ? 0 : makeDefaults(deps, new Set(earlier));
}

// The first start's instances and sets; `replacing` names the sets an earlier
// first start left, which are made anew (only their services get instances).
async function makeDefaults(deps: FirstRunDeps, replacing: ReadonlySet<DefaultSetCapability> | null): Promise<number> {
  const existing = new Set(deps.listInstances().map((record) => record.id));
  const enabled = new Set(
    deps
      .listInstances()
      .filter((record) => record.enabled)
      .map((record) => record.id),
  );
  const members = new Map<DefaultSetCapability, string[]>();
  let created = 0;
  const sections = deps.builtins
    .map((builtin) => ({ builtin, section: firstRunSectionOf(builtin.manifest) }))
    .filter((entry): entry is { builtin: FirstRunBuiltin; section: FirstRunSection } => entry.section !== null);
  // A stable sort: unranked services keep their discovery order, after the ranked ones.
  const rank = (section: FirstRunSection) => section.order ?? Number.MAX_SAFE_INTEGER;
  sections.sort((a, b) => rank(a.section) - rank(b.section));
  const joins = (builtin: FirstRunBuiltin, section: FirstRunSection) =>
    section.defaultSets.some((capabilityId) => {
      const kind = String(
        builtin.manifest.capabilities?.find((capability) => capability.id === capabilityId)?.kind ?? "",
      );
      const setCapability = setCapabilityOfKind[kind];
      return setCapability !== undefined && replacing?.has(setCapability) === true;
    });
  for (const { builtin, section } of sections) {
    const instanceId = `${builtin.extensionId}#default`;
    if (replacing) {
      // A service of a set made anew joins it: its default instance as it stands (Google's,
      // from the earlier start), or a new one; a turned-off instance stays out.
      if (!joins(builtin, section)) continue;
      if (existing.has(instanceId) && !enabled.has(instanceId)) continue;
    } else if (existing.has(instanceId)) {
      // The user's own instance stays as it is, and out of the default sets.
      continue;
    }
    if (!existing.has(instanceId)) {
      for (const capabilityId of section.capabilities) {
        await deps.saveInstance({
          instance: { id: instanceId, extensionId: builtin.extensionId, name: "", enabled: true },
          serviceValues: {},
          servicePreferences: undefined,
          capability: { capabilityId, values: {} },
        });
      }
      created += 1;
    }
    for (const capabilityId of section.defaultSets) {
      const kind = String(
        builtin.manifest.capabilities?.find((capability) => capability.id === capabilityId)?.kind ?? "",
      );
      const setCapability = setCapabilityOfKind[kind];
      if (!setCapability || (replacing && !replacing.has(setCapability))) continue;
      const refKey = formatCapabilityRefKey({
        ownerType: "service",
        ownerId: instanceId,
        capabilityInstanceId: capabilityId,
      });
      members.set(setCapability, [...(members.get(setCapability) ?? []), refKey]);
    }
  }
  // An earlier start's set that a first start now leaves out goes: the settings default holds.
  for (const capability of replacing ?? []) {
    if (!members.has(capability)) await deps.setSetting(defaultSetKeys[capability], null);
  }
  for (const [capability, refKeys] of members) {
    const key = defaultSetKeys[capability];
    const stored = parseDefaultSet(deps.getSetting(key), capability);
    // A default set the user already has is kept; the new services are offered, not imposed.
    if (stored && !replacing) continue;
    const set: DefaultSet = {
      capability,
      strategy: firstRunStrategy[capability],
      members: refKeys.map((capabilityInstanceRefKey) =>
        capability === "translation"
          ? { capabilityInstanceRefKey, enabled: true, displayMode: "expanded" }
          : { capabilityInstanceRefKey, enabled: true },
      ),
    };
    await deps.setSetting(key, set);
  }
  if (!replacing) await deps.setLocal(firstRunCompletedKey, deps.now());
  return created;
}
