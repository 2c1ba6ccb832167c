// "{variable|modifier...}" placeholders in text settings; "{{" and "}}" are
// literal braces.

export const placeholderVariables = [
  "text",
  "clipboard",
  "source-language",
  "target-language",
  "alternate-target-language",
  "locale",
] as const;
export type PlaceholderVariable = (typeof placeholderVariables)[number];

export const placeholderModifiers = ["trim", "uppercase", "lowercase", "percent-encode", "json-stringify"] as const;

export type DynamicPlaceholderErrorCode =
  "malformed_syntax" | "unknown_variable" | "unknown_modifier" | "unavailable_variable" | "modifier_failed";

export class DynamicPlaceholderError extends Error {
  override name = "DynamicPlaceholderError";
  constructor(
    readonly code: DynamicPlaceholderErrorCode,
    message: string,
    readonly placeholder: string,
  ) {
    super(message);
  }
}

// The values a resolution may use; an absent one is unavailable.
export interface PlaceholderValues {
  text?: string;
  clipboard?: string;
  sourceLanguage?: string;
  targetLanguage?: string;
  alternateTargetLanguage?: string;
  locale?: string;
}

type Segment = { literal: string } | { placeholder: string; variable: string; modifiers: string[] };

// Splits one text; the first syntax error ends the scan.
function scan(text: string): Segment[] {
  const segments: Segment[] = [];
  let literal = "";
  let index = 0;
  while (index < text.length) {
    const char = text[index]!;
    if (char === "{" && text[index + 1] === "{") {
      literal += "{";
      index += 2;
      continue;
    }
    if (char === "}") {
      if (text[index + 1] === "}") {
        literal += "}";
        index += 2;
        continue;
      }
      throw new DynamicPlaceholderError("malformed_syntax", "Unexpected dynamic placeholder closing brace", "}");
    }
    if (char !== "{") {
      literal += char;
      index += 1;
      continue;
    }
    let end = index + 1;
    while (end < text.length && text[end] !== "}") {
      if (text[end] === "{") {
        throw new DynamicPlaceholderError(
          "malformed_syntax",
          "Nested dynamic placeholder opening brace",
          text.slice(index, end + 1),
        );
      }
      end += 1;
    }
    if (end >= text.length) {
      throw new DynamicPlaceholderError("malformed_syntax", "Unclosed dynamic placeholder", text.slice(index));
    }
    const placeholder = text.slice(index, end + 1);
    const parts = text
      .slice(index + 1, end)
      .split("|")
      .map((part) => part.trim());
    const [variable, ...modifiers] = parts;
    if (!variable) throw new DynamicPlaceholderError("malformed_syntax", "Empty dynamic placeholder", placeholder);
    if (modifiers.some((modifier) => modifier === "")) {
      throw new DynamicPlaceholderError("malformed_syntax", "Empty dynamic placeholder modifier", placeholder);
    }
    if (literal) segments.push({ literal });
    literal = "";
    segments.push({ placeholder, variable, modifiers });
    index = end + 1;
  }
  if (literal) segments.push({ literal });
  return segments;
}

function checkNames(segment: {
  placeholder: string;
  variable: string;
  modifiers: string[];
}): DynamicPlaceholderError[] {
  const errors: DynamicPlaceholderError[] = [];
  if (!(placeholderVariables as readonly string[]).includes(segment.variable)) {
    errors.push(
      new DynamicPlaceholderError(
        "unknown_variable",
        `Unknown dynamic placeholder variable ${segment.variable}`,
        segment.placeholder,
      ),
    );
  }
  for (const modifier of segment.modifiers) {
    if (!(placeholderModifiers as readonly string[]).includes(modifier)) {
      errors.push(
        new DynamicPlaceholderError(
          "unknown_modifier",
          `Unknown dynamic placeholder modifier ${modifier}`,
          segment.placeholder,
        ),
      );
    }
  }
  return errors;
}

function variableValue(variable: PlaceholderVariable, values: PlaceholderValues): string | undefined {
  switch (variable) {
    case "text":
      return values.text ?? "";
    case "clipboard":
      return values.clipboard;
    case "source-language":
      return values.sourceLanguage ?? "auto";
    case "target-language":
      return values.targetLanguage;
    case "alternate-target-language":
      return values.alternateTargetLanguage;
    case "locale":
      return values.locale;
  }
}

function applyModifier(modifier: string, value: string, placeholder: string): string {
  try {
    switch (modifier) {
      case "trim":
        return value.trim();
      case "uppercase":
        return value.toUpperCase();
      case "lowercase":
        return value.toLowerCase();
      case "percent-encode":
        return encodeURIComponent(value);
      default:
        return JSON.stringify(value);
    }
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    throw new DynamicPlaceholderError(
      "modifier_failed",
      `Dynamic placeholder modifier ${modifier} failed: ${message}`,
      placeholder,
    );
  }
}

function resolveText(text: string, values: PlaceholderValues): string {
  const segments = scan(text);
  let out = "";
  for (const segment of segments) {
    if ("literal" in segment) {
      out += segment.literal;
      continue;
    }
    const [nameError] = checkNames(segment);
    if (nameError) throw nameError;
    let value = variableValue(segment.variable as PlaceholderVariable, values);
    if (value === undefined) {
      throw new DynamicPlaceholderError(
        "unavailable_variable",
        `Dynamic placeholder variable ${segment.variable} is unavailable`,
        segment.placeholder,
      );
    }
    for (const modifier of segment.modifiers) value = applyModifier(modifier, value, segment.placeholder);
    out += value;
  }
  return out;
}

// Building the formatter costs more than naming a language with it, and every
// call of a capability names two or three: one formatter, and names kept.
let englishLanguageNames: Intl.DisplayNames | undefined;
const promptLanguageNames = new Map<string, string>();
const maxKeptPromptLanguageNames = 256;

function englishLanguageName(code: string): string {
  try {
    englishLanguageNames ??= new Intl.DisplayNames(["en"], { type: "language", fallback: "code" });
    return englishLanguageNames.of(code) ?? code;
  } catch {
    return code;
  }
}

// A language as a model reads it best: its English name ("to English", not
// "to en"); "auto" and a code without a known name stay as they are.
export function languageNameForPrompt(code: string): string {
  if (code === "auto") return code;
  const kept = promptLanguageNames.get(code);
  if (kept !== undefined) return kept;
  const name = englishLanguageName(code);
  if (promptLanguageNames.size >= maxKeptPromptLanguageNames) promptLanguageNames.clear();
  promptLanguageNames.set(code, name);
  return name;
}

// The values a prompt setting is resolved with: the languages by name.
export function promptPlaceholderValues(values: PlaceholderValues): PlaceholderValues {
  const named = (code: string | undefined) => (code === undefined ? undefined : languageNameForPrompt(code));
  const out: PlaceholderValues = { ...values };
  for (const key of ["sourceLanguage", "targetLanguage", "alternateTargetLanguage"] as const) {
    const name = named(values[key]);
    if (name !== undefined) out[key] = name;
  }
  return out;
}

// Walks strings inside objects and lists; the same value comes back when
// nothing changed, so callers can compare by identity.
export function resolveDynamicPlaceholders<T>(value: T, values: PlaceholderValues): T {
  if (typeof value === "string") {
    const resolved = resolveText(value, values);
    return (resolved === value ? value : resolved) as T;
  }
  if (Array.isArray(value)) {
    let changed = false;
    const items = value.map((item) => {
      const next = resolveDynamicPlaceholders(item, values);
      if (next !== item) changed = true;
      return next;
    });
    return (changed ? items : value) as T;
  }
  if (value !== null && typeof value === "object") {
    let changed = false;
    const out: Record<string, unknown> = {};
    for (const [key, item] of Object.entries(value)) {
      const next = resolveDynamicPlaceholders(item, values);
      if (next !== item) changed = true;
      out[key] = next;
    }
    return (changed ? out : value) as T;
  }
  return value;
}

function eachString(value: unknown, visit: (text: string) => void): void {
  if (typeof value === "string") visit(value);
  else if (Array.isArray(value)) value.forEach((item) => eachString(item, visit));
  else if (value !== null && typeof value === "object") Object.values(value).forEach((item) => eachString(item, visit));
}

// Collects every error of a value without stopping (for settings forms).
export function validateDynamicPlaceholders(
  value: unknown,
  options: { availableVariables?: readonly string[] } = {},
): DynamicPlaceholderError[] {
  const errors: DynamicPlaceholderError[] = [];
  eachString(value, (text) => {
    let segments: Segment[];
    try {
      segments = scan(text);
    } catch (error) {
      errors.push(error as DynamicPlaceholderError);
      return;
    }
    for (const segment of segments) {
      if ("literal" in segment) continue;
      const nameErrors = checkNames(segment);
      errors.push(...nameErrors);
      const known = (placeholderVariables as readonly string[]).includes(segment.variable);
      if (known && options.availableVariables && !options.availableVariables.includes(segment.variable)) {
        errors.push(
          new DynamicPlaceholderError(
            "unavailable_variable",
            `Dynamic placeholder variable ${segment.variable} is unavailable`,
            segment.placeholder,
          ),
        );
      }
    }
  });
  return errors;
}

export function collectPlaceholderVariables(value: unknown): string[] {
  const found = new Set<string>();
  eachString(value, (text) => {
    try {
      for (const segment of scan(text)) if (!("literal" in segment)) found.add(segment.variable);
    } catch {
      // A malformed text uses no variable that could be resolved.
    }
  });
  return [...found];
}

function nonBlank(value: unknown): string | undefined {
  return typeof value === "string" && value.trim() !== "" ? value : undefined;
}

export interface PlaceholderSources {
  input?: { text?: unknown; sourceLang?: unknown; targetLang?: unknown; alternateTargetLang?: unknown };
  placeholderContext?: {
    sourceLanguage?: unknown;
    targetLanguage?: unknown;
    alternateTargetLanguage?: unknown;
    clipboard?: unknown;
  };
  params?: { sourceLanguage?: unknown; targetLanguage?: unknown; alternateTargetLanguage?: unknown };
  locale?: string;
}

// Languages come from the input, else the invocation's placeholder context,
// else the runtime parameters, each only when not blank.
export function placeholderValuesFrom(sources: PlaceholderSources): PlaceholderValues {
  const { input = {}, placeholderContext = {}, params = {} } = sources;
  const values: PlaceholderValues = { text: typeof input.text === "string" ? input.text : "" };
  const pick = (...candidates: unknown[]) => candidates.map(nonBlank).find((value) => value !== undefined);
  const source = pick(input.sourceLang, placeholderContext.sourceLanguage, params.sourceLanguage);
  const target = pick(input.targetLang, placeholderContext.targetLanguage, params.targetLanguage);
  const alternate = pick(
    input.alternateTargetLang,
    placeholderContext.alternateTargetLanguage,
    params.alternateTargetLanguage,
  );
  if (source !== undefined) values.sourceLanguage = source;
  if (target !== undefined) values.targetLanguage = target;
  if (alternate !== undefined) values.alternateTargetLanguage = alternate;
  if (typeof placeholderContext.clipboard === "string") values.clipboard = placeholderContext.clipboard;
  if (sources.locale !== undefined && sources.locale.trim() !== "") values.locale = sources.locale;
  return values;
}
