// The three default sets as the person edits them (Settings, the offer after a
// service is set up): one queued writer over the settings store, the sets'
// settings defaults, and the services each set can hold, which the main
// window lists once its extensions run.
import { settingsStore } from "../core/stores";
import {
  DefaultSetStore,
  defaultSetKeys,
  parseDefaultSet,
  type DefaultSet,
  type DefaultSetCapability,
} from "../translation/defaultSets";

export interface DefaultSetService {
  refKey: string;
  // As the person's lists show it; a host detector's is its catalogue key.
  name: string;
  // The program's own detectors and OCR engine, named by the catalogue.
  builtin?: boolean;
}

export const windowsDetectorRef = "host:language-detection:windows-els";

export const defaultSetDefaults: Readonly<Record<DefaultSetCapability, DefaultSet>> = {
  translation: { capability: "translation", strategy: "fallback", members: [] },
  ocr: { capability: "ocr", strategy: "primary", members: [] },
  "language-detection": {
    capability: "language-detection",
    strategy: "provider",
    members: [{ capabilityInstanceRefKey: windowsDetectorRef, enabled: true }],
  },
};

export const defaultSetStore = new DefaultSetStore(
  { get: async (key) => settingsStore.get(key), set: (key, value) => settingsStore.set(key, value) },
  defaultSetDefaults as Record<DefaultSetCapability, DefaultSet>,
);

// The set as stored, else its settings default.
export function storedDefaultSet(capability: DefaultSetCapability, stored: unknown): DefaultSet {
  return parseDefaultSet(stored, capability) ?? structuredClone(defaultSetDefaults[capability]);
}

type Directory = (capability: DefaultSetCapability) => DefaultSetService[];

let directory: Directory = () => [];
const listeners = new Set<() => void>();

// The main window says which services there are, and again when they change.
export function provideDefaultSetServices(next: Directory): void {
  directory = next;
  for (const listener of listeners) listener();
}

export function announceDefaultSetServicesChanged(): void {
  for (const listener of listeners) listener();
}

export function defaultSetServices(capability: DefaultSetCapability): DefaultSetService[] {
  return directory(capability);
}

export function onDefaultSetServicesChanged(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// The refKeys of a capability the set does not hold yet: what a newly set-up
// service is offered for.
export function missingFromDefaultSet(capability: DefaultSetCapability, refKeys: readonly string[]): string[] {
  const set = storedDefaultSet(capability, settingsStore.get(defaultSetKeys[capability]));
  const present = new Set(set.members.map((member) => member.capabilityInstanceRefKey));
  return refKeys.filter((refKey) => !present.has(refKey));
}
