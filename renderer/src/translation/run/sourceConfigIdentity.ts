// The configuration a source's results are cached under: the service's and the
// capability's fields that affect results, secrets as digests, data files by
// their download, so a display-only setting keeps cached results and no secret
// is ever part of the identity in the clear.
import { buildConfigIdentity, type ManagedFileResource } from "../../extensions/model/configIdentity";
import { materializeFieldValues, type NormalizedField } from "../../extensions/model/fields";
import type { ExtensionMetadata } from "../../extensions/runtime/types";
import { configHashOf, type SourceDescription } from "./translationHistoryWriter";

export interface SourceConfigIdentity {
  service: Record<string, unknown>;
  capability: Record<string, unknown>;
  // The capability's declared result revision.
  revision?: string;
}

// Values of fields the runtime does not know are kept only as digests.
function fieldsOrSecrets(
  fields: Record<string, NormalizedField> | undefined,
  values: Record<string, unknown>,
): Record<string, NormalizedField> {
  if (fields) return fields;
  const unknown: Record<string, NormalizedField> = {};
  for (const key of Object.keys(values))
    unknown[key] = { label: "", type: "input", schema: { type: "string" }, control: { widget: "text" }, secret: true };
  return unknown;
}

// The program's runtime registers metadata with its fields normalised.
type Fields = Record<string, NormalizedField>;

export type FileResourceOf = (key: string, path: unknown) => ManagedFileResource | undefined;

export interface SourceConfiguration {
  // Absent when the runtime does not know the extension.
  metadata: ExtensionMetadata | undefined;
  capabilityId: string;
  serviceValues: Record<string, unknown>;
  capabilityValues: Record<string, unknown>;
  fileResource?: FileResourceOf;
}

export async function configIdentityOf(configuration: SourceConfiguration): Promise<SourceConfigIdentity> {
  const { metadata, fileResource } = configuration;
  const capability = metadata?.capabilities.find((entry) => entry.id === configuration.capabilityId);
  const identityOf = (fields: Fields | undefined, values: Record<string, unknown>) => {
    const known = fieldsOrSecrets(fields, values);
    return buildConfigIdentity(known, materializeFieldValues(known, values), fileResource ? { fileResource } : {});
  };
  const identity: SourceConfigIdentity = {
    service: await identityOf(
      metadata ? ((metadata.service?.preferences ?? {}) as Fields) : undefined,
      configuration.serviceValues,
    ),
    capability: await identityOf(
      capability ? ((capability.preferences ?? {}) as Fields) : undefined,
      configuration.capabilityValues,
    ),
  };
  if (typeof capability?.cacheVersion === "string") identity.revision = capability.cacheVersion;
  return identity;
}

// The hash a stored result is looked up and written under.
export async function configHashOfIdentity(source: SourceDescription, identity: SourceConfigIdentity): Promise<string> {
  const capability =
    identity.revision === undefined
      ? identity.capability
      : { fields: identity.capability, revision: identity.revision };
  return configHashOf({ ...source, capabilityInstance: capability }, identity.service);
}
