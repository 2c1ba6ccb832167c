// A JSON value: finite numbers, plain objects and lists, no cycles.
import { isPlainObject } from "./manifest";

// Answers the path of the first offending place, or null when the value is JSON.
export function jsonViolation(value: unknown, path = "$", ancestors: object[] = []): string | null {
  if (value === null || typeof value === "string" || typeof value === "boolean") return null;
  if (typeof value === "number") return Number.isFinite(value) ? null : path;
  if (Array.isArray(value)) {
    if (ancestors.includes(value)) return path;
    for (let index = 0; index < value.length; index += 1) {
      const found = jsonViolation(value[index], `${path}[${index}]`, [...ancestors, value]);
      if (found) return found;
    }
    return null;
  }
  if (isPlainObject(value)) {
    if (ancestors.includes(value)) return path;
    for (const [key, item] of Object.entries(value)) {
      const found = jsonViolation(item, `${path}.${key}`, [...ancestors, value]);
      if (found) return found;
    }
    return null;
  }
  return path;
}
