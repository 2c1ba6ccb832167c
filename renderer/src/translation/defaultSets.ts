import type { TextKey } from "../core/i18n/en";
import { parseCapabilityRefKey } from "../extensions/runtime/capabilityRef";

export type DefaultSetCapability = "translation" | "ocr" | "language-detection";
export type DisplayMode = "expanded" | "collapsed-lazy" | "collapsed-eager";

export interface DefaultSetMember {
  capabilityInstanceRefKey: string;
  enabled: boolean;
  displayMode?: DisplayMode;
}

export interface DefaultSet {
  capability: DefaultSetCapability;
  strategy: string;
  members: DefaultSetMember[];
}

export interface Provider {
  capabilityInstanceRefKey: string;
  capability: string;
  input: string;
  status: string;
  ref: { source: "host" | "service-capability" | "workflow"; providerId?: string; workflowId?: string };
  name?: string;
}

export const defaultSetKeys: Record<DefaultSetCapability, string> = {
  translation: "translation.defaultSet",
  ocr: "ocr.defaultSet",
  "language-detection": "languageDetection.defaultSet",
};

// A key of the text catalogue: the failure reaches the user in their language.
export const invalidDefaultSetStrategy = "translation.invalidDefaultSetStrategy" satisfies TextKey;

// A stored value counts only as a record of the right capability with a member list.
export function parseDefaultSet(value: unknown, capability: DefaultSetCapability): DefaultSet | null {
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (record.capability !== capability || !Array.isArray(record.members)) return null;
  const members: DefaultSetMember[] = [];
  for (const member of record.members) {
    if (!member || typeof member !== "object") continue;
    const entry = member as Record<string, unknown>;
    if (typeof entry.capabilityInstanceRefKey !== "string") continue;
    const parsed: DefaultSetMember = {
      capabilityInstanceRefKey: entry.capabilityInstanceRefKey,
      enabled: entry.enabled !== false,
    };
    if (capability === "translation") {
      parsed.displayMode =
        entry.displayMode === "collapsed-lazy" || entry.displayMode === "collapsed-eager"
          ? entry.displayMode
          : "expanded";
    }
    members.push(parsed);
  }
  return { capability, strategy: typeof record.strategy === "string" ? record.strategy : "", members };
}

// "parallel" runs as "all"; anything but "parallel" or "fallback" is refused.
export function translationStrategyOf(set: DefaultSet): "all" | "fallback" {
  if (set.strategy === "parallel") return "all";
  if (set.strategy === "fallback") return "fallback";
  throw new Error(invalidDefaultSetStrategy);
}

function isWorkflowRef(refKey: string): boolean {
  return parseCapabilityRefKey(refKey)?.ownerType === "workflow";
}

// The stored set, else the settings default; a set whose members all went away is rebuilt.
export function resolveDefaultSet(
  stored: unknown,
  settingsDefault: DefaultSet,
  providers: Provider[],
  capability: DefaultSetCapability,
): DefaultSet {
  const set = parseDefaultSet(stored, capability) ?? settingsDefault;
  const known = new Set(providers.map((provider) => provider.capabilityInstanceRefKey));
  const orphaned =
    set.members.length > 0 &&
    set.members.every(
      (member) => !known.has(member.capabilityInstanceRefKey) && !isWorkflowRef(member.capabilityInstanceRefKey),
    );
  if (!orphaned) return set;
  const members: DefaultSetMember[] = [];
  const seen = new Set<string>();
  const add = (member: DefaultSetMember) => {
    if (seen.has(member.capabilityInstanceRefKey)) return;
    seen.add(member.capabilityInstanceRefKey);
    members.push(member);
  };
  for (const member of settingsDefault.members) add({ ...member });
  for (const provider of providers) {
    if (provider.ref.source !== "service-capability" || provider.capability !== capability) continue;
    if (provider.status !== "ready" && provider.status !== "missing-config") continue;
    add(
      capability === "translation"
        ? { capabilityInstanceRefKey: provider.capabilityInstanceRefKey, enabled: true, displayMode: "expanded" }
        : { capabilityInstanceRefKey: provider.capabilityInstanceRefKey, enabled: true },
    );
  }
  return members.length > 0 ? { capability, strategy: set.strategy, members } : set;
}

export interface SkippedTarget {
  id: string;
  reason: string;
  capabilityInstanceRefKeys?: string[];
}

export interface TargetResolution {
  capabilityInstanceRefKeys: string[];
  providerRefs: Provider["ref"][];
  targets: Array<{ refKey: string; provider: Provider | null }>;
  skipped: SkippedTarget[];
}

export interface TargetRequest {
  set: DefaultSet;
  providers: Provider[];
  explicitRefKeys?: string[];
  skipDefaultRouting?: boolean;
  inputType?: string;
  // Members shown "collapsed-lazy" that the caller wants left out; by default all of them.
  collapsedRefKeys?: Set<string>;
}

function skippedOf(refKey: string, reason: string): SkippedTarget {
  const ref = parseCapabilityRefKey(refKey);
  return ref?.ownerType === "service"
    ? { id: ref.ownerId, reason, capabilityInstanceRefKeys: [refKey] }
    : { id: refKey, reason };
}

export function resolveTargets(request: TargetRequest): TargetResolution {
  const inputType = request.inputType ?? "text";
  const byRef = new Map(request.providers.map((provider) => [provider.capabilityInstanceRefKey, provider]));
  const result: TargetResolution = { capabilityInstanceRefKeys: [], providerRefs: [], targets: [], skipped: [] };
  const explicit = request.explicitRefKeys;
  if (request.skipDefaultRouting && (!explicit || explicit.length === 0)) return result;

  const check = (refKey: string, member: DefaultSetMember | null): void => {
    if (member && !member.enabled) return void result.skipped.push(skippedOf(refKey, "disabled"));
    const provider = byRef.get(refKey);
    if (!provider) {
      if (!member && isWorkflowRef(refKey)) {
        // A workflow the provider directory does not list yet still runs.
        result.capabilityInstanceRefKeys.push(refKey);
        result.targets.push({ refKey, provider: null });
        return;
      }
      return void result.skipped.push(skippedOf(refKey, "missing-provider"));
    }
    if (provider.status !== "ready") return void result.skipped.push(skippedOf(refKey, provider.status));
    const inputMismatch = provider.input !== inputType && provider.input !== "any" && inputType !== "any";
    if (provider.capability !== request.set.capability || inputMismatch)
      return void result.skipped.push(skippedOf(refKey, "input-mismatch"));
    if (member?.displayMode === "collapsed-lazy" && (request.collapsedRefKeys?.has(refKey) ?? true)) {
      return void result.skipped.push(skippedOf(refKey, "collapsed-lazy"));
    }
    result.capabilityInstanceRefKeys.push(refKey);
    result.providerRefs.push(provider.ref);
    result.targets.push({ refKey, provider });
  };

  if (explicit && explicit.length > 0) for (const refKey of explicit) check(refKey, null);
  else for (const member of request.set.members) check(member.capabilityInstanceRefKey, member);
  return result;
}

const hostEngines: Record<string, "none" | "builtin" | "windows-els"> = {
  "host:language-detection:none": "none",
  "host:language-detection:builtin": "builtin",
  "host:language-detection:windows-els": "windows-els",
};

// The detection engine: the first selected member that maps to one, else "builtin".
export function detectionEngineOf(set: DefaultSet, providers: Provider[]): string {
  const selection = resolveTargets({ set, providers, inputType: "text" });
  for (const target of selection.targets) {
    const provider = target.provider;
    if (!provider) continue;
    if (provider.ref.source === "host" && provider.ref.providerId && hostEngines[provider.ref.providerId])
      return hostEngines[provider.ref.providerId];
    if (provider.ref.source === "service-capability") return provider.capabilityInstanceRefKey;
  }
  return "builtin";
}

// Settings store as the default sets need it.
export interface SettingsStore {
  get(key: string): Promise<unknown>;
  set(key: string, value: unknown): Promise<void>;
}

// Default-set edits, each queued behind the previous one so that writes never interleave.
export class DefaultSetStore {
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly settings: SettingsStore,
    private readonly defaults: Record<DefaultSetCapability, DefaultSet>,
  ) {}

  private edit<T>(
    capability: DefaultSetCapability,
    change: (set: DefaultSet) => { set: DefaultSet; answer: T },
  ): Promise<T> {
    const next = this.queue.then(async () => {
      const current =
        parseDefaultSet(await this.settings.get(defaultSetKeys[capability]), capability) ??
        structuredClone(this.defaults[capability]);
      const { set, answer } = change(current);
      await this.settings.set(defaultSetKeys[capability], set);
      return answer;
    });
    this.queue = next.catch(() => {});
    return next;
  }

  async readMembers(capability: DefaultSetCapability): Promise<DefaultSetMember[]> {
    await this.queue;
    return (
      parseDefaultSet(await this.settings.get(defaultSetKeys[capability]), capability) ?? this.defaults[capability]
    ).members;
  }

  upsert(set: DefaultSet): Promise<void> {
    return this.edit(set.capability, () => ({ set, answer: undefined }));
  }

  appendMembers(capability: DefaultSetCapability, members: DefaultSetMember[]): Promise<string[]> {
    return this.edit(capability, (set) => {
      const present = new Set(set.members.map((member) => member.capabilityInstanceRefKey));
      const added: string[] = [];
      for (const member of members) {
        if (present.has(member.capabilityInstanceRefKey)) continue;
        present.add(member.capabilityInstanceRefKey);
        added.push(member.capabilityInstanceRefKey);
        set.members.push(capability === "translation" ? { displayMode: "expanded", ...member } : member);
      }
      return { set, answer: added };
    });
  }

  replaceMembers(capability: DefaultSetCapability, members: DefaultSetMember[]): Promise<void> {
    return this.edit(capability, (set) => ({ set: { ...set, members }, answer: undefined }));
  }

  private removeWhere(capability: DefaultSetCapability, drop: (refKey: string) => boolean): Promise<void> {
    return this.edit(capability, (set) => ({
      set: { ...set, members: set.members.filter((member) => !drop(member.capabilityInstanceRefKey)) },
      answer: undefined,
    }));
  }

  removeMembers(capability: DefaultSetCapability, refKeys: string[]): Promise<void> {
    const doomed = new Set(refKeys);
    return this.removeWhere(capability, (refKey) => doomed.has(refKey));
  }

  removeServiceInstance(capability: DefaultSetCapability, instanceId: string): Promise<void> {
    return this.removeWhere(capability, (refKey) => {
      const ref = parseCapabilityRefKey(refKey);
      return ref?.ownerType === "service" && ref.ownerId === instanceId;
    });
  }

  removeWorkflow(capability: DefaultSetCapability, workflowId: string): Promise<void> {
    return this.removeWhere(capability, (refKey) => {
      const ref = parseCapabilityRefKey(refKey);
      return ref?.ownerType === "workflow" && ref.ownerId === workflowId;
    });
  }

  // Choosing a detection engine puts its member first and sets the matching strategy.
  chooseDetectionEngine(engineId: string, providers: Provider[]): Promise<void> {
    const hostId = Object.entries(hostEngines).find(([, engine]) => engine === engineId)?.[0];
    const refKey = hostId
      ? (providers.find((provider) => provider.ref.providerId === hostId)?.capabilityInstanceRefKey ?? hostId)
      : engineId;
    const strategy =
      engineId === "none"
        ? "none"
        : engineId === "builtin"
          ? "builtin"
          : engineId === "windows-els"
            ? "builtin"
            : "provider";
    return this.edit("language-detection", (set) => {
      const rest = set.members.filter((member) => member.capabilityInstanceRefKey !== refKey);
      const existing = set.members.find((member) => member.capabilityInstanceRefKey === refKey);
      return {
        set: {
          ...set,
          strategy,
          members: [{ ...(existing ?? { capabilityInstanceRefKey: refKey }), enabled: true }, ...rest],
        },
        answer: undefined,
      };
    });
  }
}
