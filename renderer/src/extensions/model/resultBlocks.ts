// The blocks of "content" and "translation-result" outputs: each an object
// with exactly its listed keys.
import { hasOwn, isPlainObject } from "./manifest";

type Check = (value: unknown, path: string) => string | null;

const text: Check = (value, path) => (typeof value === "string" ? null : `${path} must be a string`);
const finite: Check = (value, path) =>
  typeof value === "number" && Number.isFinite(value) ? null : `${path} must be a finite number`;
const boolean: Check = (value, path) => (typeof value === "boolean" ? null : `${path} must be a boolean`);

function record(required: Record<string, Check>, optional: Record<string, Check> = {}): Check {
  return (value, path) => {
    if (!isPlainObject(value)) return `${path} must be an object`;
    for (const key of Object.keys(value)) {
      if (!hasOwn(required, key) && !hasOwn(optional, key)) return `${path} has unsupported key "${key}"`;
    }
    for (const [key, check] of Object.entries(required)) {
      if (!hasOwn(value, key)) return `${path}.${key} is required`;
      const failure = check(value[key], `${path}.${key}`);
      if (failure) return failure;
    }
    for (const [key, check] of Object.entries(optional)) {
      if (!hasOwn(value, key) || value[key] === undefined) continue;
      const failure = check(value[key], `${path}.${key}`);
      if (failure) return failure;
    }
    return null;
  };
}

function list(item: Check): Check {
  return (value, path) => {
    if (!Array.isArray(value)) return `${path} must be a list`;
    for (let index = 0; index < value.length; index += 1) {
      const failure = item(value[index], `${path}[${index}]`);
      if (failure) return failure;
    }
    return null;
  };
}

function oneOf(...choices: string[]): Check {
  return (value, path) => (choices.includes(value as string) ? null : `${path} must be one of ${choices.join(", ")}`);
}

const audio = record({ kind: oneOf("url"), url: text }, { mime: text, expiresAt: finite, provider: text });
const example = record({ original: text }, { translation: text, originalAudio: audio, translationAudio: audio });

const blockKeys: Readonly<Record<string, Check>> = {
  text: record({ type: text, text }, { audio }),
  markdown: record(
    { type: text, content: text },
    { audio, thinking: text, thinkingDuration: finite, thinkingStartedAt: finite },
  ),
  phonetics: record({ type: text, items: list(record({ region: text, ipa: text }, { audio })) }),
  definitions: record(
    { type: text, items: list(record({ pos: text, meanings: list(text) }, { examples: list(example) })) },
    { query: text },
  ),
  "word-forms": record(
    { type: text, items: list(record({ name: text, value: text }, { clickable: boolean, active: boolean })) },
    { query: text },
  ),
  "related-words": record({
    type: text,
    groups: list(record({ type: text, words: list(record({ word: text }, { tran: text })) })),
  }),
  labels: record({ type: text, items: list(text) }),
  metadata: record({
    type: text,
    label: text,
    items: list(
      record({ key: text, value: text }, { description: text, tone: oneOf("neutral", "accent", "success", "warning") }),
    ),
  }),
  phrases: record({ type: text, items: list(record({ word: text, translation: text })) }),
  "custom-text": record({ type: text, label: text, items: list(text) }),
  sentences: record({
    type: text,
    items: list(
      record(
        { original: text },
        { translation: text, originalAudio: audio, translationAudio: audio, source: text, pos: text },
      ),
    ),
  }),
  suggestion: record({ type: text, items: list(text) }, { label: text }),
};

export const resultBlockTypes = Object.keys(blockKeys);

// Answers the first failure, or null for a well-formed block.
export function resultBlockViolation(value: unknown, path: string, allowedTypes?: readonly string[]): string | null {
  if (!isPlainObject(value)) return `${path} must be an object`;
  const type = value.type;
  if (typeof type !== "string" || !hasOwn(blockKeys, type) || (allowedTypes && !allowedTypes.includes(type))) {
    return `${path}.type is not a supported block type`;
  }
  return blockKeys[type]!(value, path);
}

export function resultBlocksViolation(value: unknown, path: string): string | null {
  if (!Array.isArray(value)) return `${path} must be a list`;
  for (let index = 0; index < value.length; index += 1) {
    const failure = resultBlockViolation(value[index], `${path}[${index}]`);
    if (failure) return failure;
  }
  return null;
}
