// Language codes as the pipeline compares them: trimmed, lower case, "-" between parts.

export function normalizeLanguage(code: unknown): string | null {
  if (typeof code !== "string") return null;
  const value = code.trim().replace(/_/g, "-").toLowerCase();
  if (!value || value === "auto") return null;
  return value;
}

// A declared code covers a requested one when equal, or when it names the base language.
export function languageCovers(declared: string, code: string): boolean {
  const a = normalizeLanguage(declared);
  const b = normalizeLanguage(code);
  if (!a || !b) return false;
  return a === b || b.startsWith(`${a}-`);
}

export function languagesEqual(a: string | null, b: string | null): boolean {
  const x = normalizeLanguage(a);
  const y = normalizeLanguage(b);
  return x !== null && x === y;
}

// A detected language worth keeping: a real code, not "und", "mul" or "zxx".
export function isValidDetectedLanguage(code: unknown): code is string {
  const value = normalizeLanguage(code);
  return value !== null && /^[a-z]{2,3}(-[a-z0-9]{2,8})*$/.test(value) && !["und", "mul", "zxx"].includes(value);
}
