// Two texts are one source when their normalised forms are equal: NFC,
// trimmed, every run of white space one blank.
export function normalizeText(text: string): string {
  return text.normalize("NFC").trim().replace(/\s+/gu, " ");
}

// A LIKE pattern matching the text anywhere, with "%", "_" and the backslash
// taken literally (the statements say ESCAPE '\').
export function containsPattern(text: string): string {
  return `%${text.replace(/[\\%_]/g, (ch) => `\\${ch}`)}%`;
}

export const unixSeconds = (ms: number = Date.now()) => Math.floor(ms / 1000);
