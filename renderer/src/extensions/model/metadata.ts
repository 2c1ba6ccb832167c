// The renderer's view of an extension: its manifest with validated,
// normalised fields and what the VM reported about field callbacks.
import { capabilityPlace, servicePlace, validatePreferenceFields } from "./fieldValidation";
import { normalizeField, type NormalizedField } from "./fields";
import {
  isPlainObject,
  type CapabilityDeclaration,
  type ExtensionManifest,
  type FieldGroup,
  type PreferenceField,
} from "./manifest";

export interface CapabilityMetadata extends Omit<CapabilityDeclaration, "preferences"> {
  preferences?: Record<string, NormalizedField>;
}

export interface ExtensionMetadata extends Omit<ExtensionManifest, "service" | "capabilities"> {
  bundleSize?: number;
  service?: { preferences?: Record<string, NormalizedField>; fieldGroups?: Record<string, FieldGroup> };
  capabilities: CapabilityMetadata[];
  parsed?: boolean;
}

export interface ReadyFieldMetadata {
  deps?: string[];
  refreshDeps?: string[];
  hasPreview?: boolean;
  hasWhen?: boolean;
}

export interface ReadyMetadata {
  service?: { preferences?: Record<string, ReadyFieldMetadata> };
  capabilities?: Array<{ id: string; preferences?: Record<string, ReadyFieldMetadata> }>;
}

function normalizeAll(preferences: Record<string, PreferenceField>): Record<string, NormalizedField> {
  const out: Record<string, NormalizedField> = {};
  for (const [key, field] of Object.entries(preferences)) out[key] = normalizeField(field);
  return out;
}

export function buildExtensionMetadata(
  extensionId: string,
  manifest: ExtensionManifest,
  options: { bundleSize?: number } = {},
): ExtensionMetadata {
  const { service, capabilities, ...rest } = manifest;
  const metadata: ExtensionMetadata = { ...rest, id: extensionId, capabilities: [] };
  if (options.bundleSize !== undefined) metadata.bundleSize = options.bundleSize;
  if (service && (service.preferences || service.fieldGroups)) {
    validatePreferenceFields(servicePlace(extensionId), "service preference", service.preferences, service.fieldGroups);
    metadata.service = {};
    if (service.preferences) metadata.service.preferences = normalizeAll(service.preferences);
    if (service.fieldGroups) metadata.service.fieldGroups = service.fieldGroups;
  }
  for (const capability of capabilities ?? []) {
    const { preferences, ...declaration } = capability;
    validatePreferenceFields(
      capabilityPlace(extensionId, capability.id),
      "capability preference",
      preferences,
      capability.fieldGroups,
    );
    const entry: CapabilityMetadata = { ...declaration };
    if (preferences) entry.preferences = normalizeAll(preferences);
    metadata.capabilities.push(entry);
  }
  return metadata;
}

function mergeInto(
  fields: Record<string, NormalizedField> | undefined,
  reported: Record<string, ReadyFieldMetadata> | undefined,
  withPreview: boolean,
): boolean {
  if (!fields || !isPlainObject(reported)) return false;
  let changed = false;
  for (const [key, extra] of Object.entries(reported)) {
    const field = fields[key];
    if (!field || !isPlainObject(extra)) continue;
    const next = { ...field };
    if (Array.isArray(extra.deps)) next.deps = extra.deps;
    if (Array.isArray(extra.refreshDeps)) next.refreshDeps = extra.refreshDeps;
    if (withPreview && extra.hasPreview === true) next.hasPreview = true;
    if (extra.hasWhen === true) next.hasWhen = true;
    if (JSON.stringify(next) !== JSON.stringify(field)) {
      fields[key] = next;
      changed = true;
    }
  }
  return changed;
}

// Answers whether anything changed, so the caller knows to notify listeners.
export function applyEnrichedFields(metadata: ExtensionMetadata, ready: ReadyMetadata): boolean {
  let changed = mergeInto(metadata.service?.preferences, ready.service?.preferences, true);
  for (const reported of ready.capabilities ?? []) {
    const capability = metadata.capabilities.find((entry) => entry.id === reported.id);
    if (mergeInto(capability?.preferences, reported.preferences, false)) changed = true;
  }
  if (metadata.parsed !== true) {
    metadata.parsed = true;
    changed = true;
  }
  return changed;
}
