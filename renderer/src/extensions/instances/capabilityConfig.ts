// A capability instance's settings saved: the keys checked against the
// capability's preference fields, the secret values written to the token
// store first and the others to the record, whose version then moves on.
import type { PreferenceField } from "../runtime/types";

// The part of a capability instance record its configuration touches.
export interface ConfigurableRecord {
  refKey: string;
  capabilityId: string;
  values: Record<string, unknown>;
  secretKeys?: string[];
  entityVersion?: number;
  pendingDeletion?: boolean;
}

export interface CapabilityConfigDeps<R extends ConfigurableRecord = ConfigurableRecord> {
  record(refKey: string): R | undefined;
  extensionIdOf(record: R): string | undefined;
  // The capability's declared preference fields; none when the extension is not registered.
  preferences(extensionId: string, capabilityId: string): Record<string, PreferenceField> | undefined;
  storedSecrets(refKey: string): Record<string, string>;
  writeSecrets(extensionId: string, refKey: string, secrets: Record<string, string>): Promise<void>;
  saveRecord(record: R): Promise<void>;
}

export interface CapabilityConfigAnswer {
  refKey: string;
  entityVersion: number;
  persisted: true;
}

const secretText = (value: unknown) => (typeof value === "string" ? value : JSON.stringify(value));

export async function setCapabilityConfig<R extends ConfigurableRecord>(
  deps: CapabilityConfigDeps<R>,
  refKey: string,
  values: Readonly<Record<string, unknown>>,
): Promise<CapabilityConfigAnswer> {
  const record = deps.record(refKey);
  if (!record) throw new Error("Capability instance not found");
  if (record.pendingDeletion === true) throw new Error("Capability instance is pending deletion");
  const extensionId = deps.extensionIdOf(record);
  const fields = extensionId ? deps.preferences(extensionId, record.capabilityId) : undefined;
  if (!extensionId || !fields) throw new Error("Capability instance not found");
  for (const key of Object.keys(values))
    if (!Object.hasOwn(fields, key))
      throw new Error(`extension.capabilityInstance.setConfig received unsupported field: ${key}`);

  const isSecret = (key: string) => fields[key]?.secret === true;
  const plain: Record<string, unknown> = {};
  const secrets = deps.storedSecrets(refKey);
  // A secret an earlier version kept in the record moves to the token store.
  for (const [key, value] of Object.entries(record.values)) {
    if (!isSecret(key)) plain[key] = value;
    else if (!(key in secrets) && value !== null && value !== undefined && value !== "")
      secrets[key] = secretText(value);
  }
  for (const [key, value] of Object.entries(values)) {
    if (isSecret(key)) {
      if (value === null || value === undefined || value === "") delete secrets[key];
      else secrets[key] = secretText(value);
    } else if (value === undefined) delete plain[key];
    else plain[key] = value;
  }
  await deps.writeSecrets(extensionId, refKey, secrets);
  const entityVersion = (record.entityVersion ?? 0) + 1;
  await deps.saveRecord({ ...record, values: plain, secretKeys: Object.keys(secrets).sort(), entityVersion });
  return { refKey, entityVersion, persisted: true };
}
