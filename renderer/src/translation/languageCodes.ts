// Language codes as the pipeline passes them on: trimmed, "-" between parts, in BCP 47 case
// ("zh-Hans", "en-US", "sr-Latn-RS"), since extensions map codes case-sensitively. Comparisons
// ignore case.

// Language subtag lower case, a four-letter script title case, a region upper case, the rest
// lower case; everything after a singleton ("x-", "u-") stays lower case.
function bcp47Case(code: string): string {
  let extension = false;
  return code
    .split("-")
    .map((part, index) => {
      const lower = part.toLowerCase();
      if (index === 0 || extension) return lower;
      if (part.length === 1) {
        extension = true;
        return lower;
      }
      if (/^[a-z]{4}$/i.test(part)) return lower.charAt(0).toUpperCase() + lower.slice(1);
      if (/^([a-z]{2}|[0-9]{3})$/i.test(part)) return part.toUpperCase();
      return lower;
    })
    .join("-");
}

export function normalizeLanguage(code: unknown): string | null {
  if (typeof code !== "string") return null;
  const value = code.trim().replace(/_/g, "-");
  if (!value || value.toLowerCase() === "auto") return null;
  return bcp47Case(value);
}

function comparable(code: unknown): string | null {
  return normalizeLanguage(code)?.toLowerCase() ?? null;
}

// A declared code covers a requested one when equal, or when it names the base language.
export function languageCovers(declared: string, code: string): boolean {
  const a = comparable(declared);
  const b = comparable(code);
  if (!a || !b) return false;
  return a === b || b.startsWith(`${a}-`);
}

export function languagesEqual(a: string | null, b: string | null): boolean {
  const x = comparable(a);
  const y = comparable(b);
  return x !== null && x === y;
}

// A detected language worth keeping: a real code, not "und", "mul" or "zxx".
export function isValidDetectedLanguage(code: unknown): code is string {
  const value = comparable(code);
  return value !== null && /^[a-z]{2,3}(-[a-z0-9]{2,8})*$/.test(value) && !["und", "mul", "zxx"].includes(value);
}

// The target languages the translation forms offer.
export const translateLanguages = ["en", "zh", "ja", "ko", "fr", "de", "es", "it", "pt", "ru"] as const;
