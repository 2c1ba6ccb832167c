// Configured extension instances as the stores keep them: the instance
// record in "instances.json", its capability instances in
// "capability-instances.json". The secret values of both live in the account
// token store (`serviceSecrets`, `capabilitySecrets`), never in a record
// (and never logged).
import { invoke } from "../../core/bridge";
import { extensionIdOfInstance, formatCapabilityRefKey } from "../runtime/capabilityRef";
import type { PreferenceField } from "../runtime/types";
import type { ConditionRecord } from "../../translation/conditions";
import type { FallbackRouting } from "../../translation/types";
import { capabilityInstanceStore, credentialStore, instanceStore } from "../../core/stores";
import { type CapabilityConfigAnswer, setCapabilityConfig } from "./capabilityConfig";
import { CapabilitySecrets, ServiceSecrets, type TokenStore } from "./capabilitySecrets";
import { type LegacyMove, ServiceSecretRecords } from "./serviceSecretRecords";

export interface InstanceRecord {
  id: string;
  extensionId: string;
  name: string;
  enabled: boolean;
  // Plain (non-secret) service preference values.
  values: Record<string, unknown>;
}

export interface CapabilityInstanceRecord {
  refKey: string;
  instanceId: string;
  capabilityId: string;
  enabled: boolean;
  // Plain (non-secret) capability preference values.
  values: Record<string, unknown>;
  // The keys (never the values) of its secrets in the token store.
  secretKeys?: string[];
  // Moves on with every saved configuration.
  entityVersion?: number;
  // Set while its instance is being removed: no configuration is taken then.
  pendingDeletion?: boolean;
  // When the pipeline may route to it, and what it stands in for.
  conditions?: ConditionRecord;
  routing?: { fallbackFor?: FallbackRouting };
}

function isInstanceRecord(value: unknown): value is InstanceRecord {
  const record = value as Partial<InstanceRecord> | null;
  return (
    !!record && typeof record === "object" && typeof record.id === "string" && typeof record.extensionId === "string"
  );
}

function isCapabilityInstanceRecord(value: unknown): value is CapabilityInstanceRecord {
  const record = value as Partial<CapabilityInstanceRecord> | null;
  return (
    !!record && typeof record === "object" && typeof record.refKey === "string" && typeof record.instanceId === "string"
  );
}

export function listInstances(): InstanceRecord[] {
  return instanceStore
    .entries()
    .map(([, value]) => value)
    .filter(isInstanceRecord);
}

export function listCapabilityInstances(instanceId: string): CapabilityInstanceRecord[] {
  return capabilityInstanceStore
    .entries()
    .map(([, value]) => value)
    .filter(isCapabilityInstanceRecord)
    .filter((record) => record.instanceId === instanceId);
}

// Every instance's capability instances, from one pass over the store.
export function capabilityInstancesByInstance(): Map<string, CapabilityInstanceRecord[]> {
  const out = new Map<string, CapabilityInstanceRecord[]>();
  for (const [, value] of capabilityInstanceStore.entries()) {
    if (!isCapabilityInstanceRecord(value)) continue;
    const list = out.get(value.instanceId);
    if (list) list.push(value);
    else out.set(value.instanceId, [value]);
  }
  return out;
}

// The account token store of the main window, through the native commands.
const accountTokens: TokenStore = {
  get: async (namespace) => {
    const token = await invoke<unknown>("accountSecureTokenGet", { namespace });
    return typeof token === "string" ? token : null;
  },
  set: async (namespace, token) => void (await invoke("accountSecureTokenSet", { namespace, token })),
  clear: async (namespace) => void (await invoke("accountSecureTokenClear", { namespace })),
};

// The main window's service secrets; records an earlier version kept in
// "credentials.json" are read from there until they are moved.
export const serviceSecrets = new ServiceSecretRecords(new ServiceSecrets(accountTokens), credentialStore);

export function secretValuesOf(record: Pick<InstanceRecord, "extensionId" | "id">): Record<string, unknown> {
  return serviceSecrets.of(record);
}

// Reads every instance's secrets; answers the ids of those that could not be read.
export function loadServiceSecrets(): Promise<string[]> {
  return serviceSecrets.load(listInstances());
}

// Records an earlier version kept in "credentials.json" move to the token store.
export function moveLegacyServiceSecrets(): Promise<LegacyMove> {
  return serviceSecrets.moveLegacy(listInstances());
}

export function saveServiceSecrets(
  record: Pick<InstanceRecord, "extensionId" | "id">,
  secrets: Record<string, string>,
): Promise<void> {
  return serviceSecrets.write(record, secrets);
}

export function clearServiceSecrets(record: Pick<InstanceRecord, "extensionId" | "id">): Promise<void> {
  return serviceSecrets.clear(record);
}

// Plain and secret values together: what the instance's VM is configured with.
export function serviceValuesOf(record: InstanceRecord): Record<string, unknown> {
  return { ...record.values, ...secretValuesOf(record) };
}

export interface InstanceSave {
  instance: Omit<InstanceRecord, "values">;
  serviceValues: Record<string, unknown>;
  servicePreferences: Record<string, PreferenceField> | undefined;
  capability: { capabilityId: string; values: Record<string, unknown> };
}

// Splits the secret fields out of the service values and writes the three stores.
export async function saveInstance(
  save: InstanceSave,
): Promise<{ instance: InstanceRecord; capability: CapabilityInstanceRecord }> {
  const plain: Record<string, unknown> = {};
  const secrets: Record<string, string> = {};
  for (const [key, value] of Object.entries(save.serviceValues)) {
    if (save.servicePreferences?.[key]?.secret === true) {
      if (value !== null && value !== undefined) secrets[key] = String(value);
    } else {
      plain[key] = value;
    }
  }
  const instance: InstanceRecord = { ...save.instance, values: plain };
  const refKey = formatCapabilityRefKey({
    ownerType: "service",
    ownerId: instance.id,
    capabilityInstanceId: save.capability.capabilityId,
  });
  // An existing capability instance keeps its settings: they change through setCapabilityConfig.
  const existing = capabilityInstanceStore.get<CapabilityInstanceRecord>(refKey);
  const capability: CapabilityInstanceRecord = isCapabilityInstanceRecord(existing)
    ? existing
    : {
        refKey,
        instanceId: instance.id,
        capabilityId: save.capability.capabilityId,
        enabled: true,
        values: save.capability.values,
      };
  await serviceSecrets.write(instance, secrets);
  await instanceStore.set(instance.id, instance);
  if (capability !== existing) await capabilityInstanceStore.set(refKey, capability);
  return { instance, capability };
}

// The main window's capability secrets, through the native token store.
export const capabilitySecrets = new CapabilitySecrets(accountTokens);

export function allCapabilityInstances(): CapabilityInstanceRecord[] {
  return capabilityInstanceStore
    .entries()
    .map(([, value]) => value)
    .filter(isCapabilityInstanceRecord);
}

export const capabilityExtensionId = (record: Pick<CapabilityInstanceRecord, "instanceId">) =>
  extensionIdOfInstance(record.instanceId);

// Reads the secrets of every capability instance that keeps some; answers
// the reference keys of those that could not be read.
export function loadCapabilitySecrets(): Promise<string[]> {
  return capabilitySecrets.load(
    allCapabilityInstances()
      .filter((record) => (record.secretKeys ?? []).length > 0)
      .map((record) => ({ extensionId: capabilityExtensionId(record), refKey: record.refKey })),
  );
}

// Plain and secret values together: what a capability run is configured with.
export function capabilityValuesOf(record: CapabilityInstanceRecord): Record<string, unknown> {
  return { ...record.values, ...capabilitySecrets.of(record.refKey) };
}

// Its secrets go first, so none outlives the record.
export async function removeCapabilityInstance(record: CapabilityInstanceRecord): Promise<void> {
  await capabilitySecrets.clear(capabilityExtensionId(record), record.refKey);
  await capabilityInstanceStore.delete(record.refKey);
}

interface MetadataSource {
  getExtensionMetadata(
    extensionId: string,
  ): { capabilities: ReadonlyArray<{ id: string; preferences?: Record<string, PreferenceField> }> } | undefined;
}

// A capability instance's settings saved in the main window's stores, the
// fields being those the registered extension declares.
export function saveCapabilityConfig(
  runtime: MetadataSource | undefined,
  refKey: string,
  values: Readonly<Record<string, unknown>>,
): Promise<CapabilityConfigAnswer> {
  return setCapabilityConfig<CapabilityInstanceRecord>(
    {
      record: (key) => allCapabilityInstances().find((entry) => entry.refKey === key),
      extensionIdOf: capabilityExtensionId,
      preferences: (extensionId, capabilityId) => {
        const capability = runtime
          ?.getExtensionMetadata(extensionId)
          ?.capabilities.find((entry) => entry.id === capabilityId);
        return capability ? (capability.preferences ?? {}) : undefined;
      },
      storedSecrets: (key) => capabilitySecrets.of(key),
      writeSecrets: (extensionId, key, secrets) => capabilitySecrets.write(extensionId, key, secrets),
      saveRecord: (record) => capabilityInstanceStore.set(record.refKey, record),
    },
    refKey,
    values,
  );
}

// Secrets an earlier version kept in capability records move to the token store.
export async function moveClearCapabilitySecrets(runtime: MetadataSource): Promise<number> {
  let moved = 0;
  for (const record of allCapabilityInstances()) {
    const capability = runtime
      .getExtensionMetadata(capabilityExtensionId(record))
      ?.capabilities.find((entry) => entry.id === record.capabilityId);
    const fields = capability?.preferences ?? {};
    if (!Object.keys(record.values).some((key) => fields[key]?.secret === true)) continue;
    await saveCapabilityConfig(runtime, record.refKey, {});
    moved += 1;
  }
  return moved;
}
