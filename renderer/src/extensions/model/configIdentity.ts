// The identity of a configuration for result caches: only fields that affect
// results, secrets as digests, data files by their resource.
import { sha256Hex } from "../../core/bytes";
import { canonicalJson } from "./canonicalJson";
import { resolveDynamicPlaceholders, type PlaceholderValues } from "./dynamicPlaceholders";
import { normalizeFieldValue, type NormalizedField } from "./fields";

export interface ManagedFileResource {
  id: string;
  sourceKind: string;
  downloadItemId?: string;
  version?: string;
  sizeBytes?: number;
}

export interface ConfigIdentityOptions {
  // The data-file resource behind a file field's path, when there is one.
  fileResource?: (key: string, path: unknown) => ManagedFileResource | undefined;
  placeholderValues?: PlaceholderValues;
}

export async function buildConfigIdentity(
  fields: Record<string, NormalizedField>,
  values: Record<string, unknown>,
  options: ConfigIdentityOptions = {},
): Promise<Record<string, unknown>> {
  const identity: Record<string, unknown> = {};
  for (const key of Object.keys(fields).sort()) {
    const field = fields[key]!;
    if (field.affectsResult === false) continue;
    let value = values[key];
    if (field.dynamicPlaceholders === true && options.placeholderValues) {
      value = resolveDynamicPlaceholders(value, options.placeholderValues);
    }
    if (field.secret === true) {
      if (value === undefined || value === null) continue;
      identity[key] = {
        kind: "secret-digest",
        algorithm: "sha256",
        digest: await sha256Hex(`${key}\u0000${canonicalJson(value)}`),
      };
    } else if (field.type === "file") {
      const resource = options.fileResource?.(key, value);
      identity[key] = resource
        ? { kind: "managed-file", ...resource }
        : typeof value === "string" && value !== ""
          ? { kind: "managed-file", path: value }
          : { kind: "managed-file" };
    } else if (value !== undefined) {
      identity[key] = normalizeFieldValue(field, value);
    }
  }
  return identity;
}
