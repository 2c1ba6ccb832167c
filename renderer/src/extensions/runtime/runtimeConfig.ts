import type { PreferenceField } from "./types";

// Object keys in order at every depth, so equal configurations compare and hash equal.
export function sortDeep(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(sortDeep);
  if (value && typeof value === "object" && !(value instanceof Uint8Array)) {
    const out: Record<string, unknown> = {};
    for (const key of Object.keys(value).sort()) out[key] = sortDeep((value as Record<string, unknown>)[key]);
    return out;
  }
  return value;
}

// Stored values against the declared fields: defaults filled, undeclared keys dropped.
export function materializeRuntimeConfig(
  fields: Record<string, PreferenceField> | undefined,
  values: Record<string, unknown>,
): Record<string, unknown> {
  if (!fields) return { ...values };
  const out: Record<string, unknown> = {};
  for (const [key, field] of Object.entries(fields)) {
    let value = values[key];
    if (value === undefined)
      value = field.control?.widget === "list" ? (field.schema?.default ?? []) : field.schema?.default;
    if (value !== undefined) out[key] = sortDeep(value);
  }
  return out;
}
