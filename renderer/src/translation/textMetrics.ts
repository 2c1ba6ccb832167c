// Text measures that conditions and capabilities see. Han, kana and Hangul
// characters count one word each; the rest is split on white space.

const cjkCharacter = /[\u4E00-\u9FFF\u3400-\u4DBF\u3040-\u309F\u30A0-\u30FF\uAC00-\uD7AF]/gu;
const sentenceRun = /[.!?\u3002\uFF01\uFF1F\u2026]+/gu;

export function countWords(text: string): number {
  const trimmed = text.trim();
  if (!trimmed) return 0;
  const cjk = trimmed.match(cjkCharacter)?.length ?? 0;
  const rest = trimmed.replace(cjkCharacter, " ").trim();
  const words = rest ? rest.split(/\s+/u).length : 0;
  return cjk + words;
}

export function countSentences(text: string): number {
  const trimmed = text.trim();
  if (!trimmed) return 0;
  return Math.max(1, trimmed.match(sentenceRun)?.length ?? 0);
}

export function countLines(text: string): number {
  return text.trim() ? text.split("\n").length : 0;
}

export interface TextMetrics {
  wordCount: number;
  isSingleWord: boolean;
  textLength: number;
  lineCount: number;
  sentenceCount: number;
}

export function measureText(text: string): TextMetrics {
  const wordCount = countWords(text);
  return {
    wordCount,
    isSingleWord: wordCount === 1,
    textLength: Array.from(text).length,
    lineCount: countLines(text),
    sentenceCount: countSentences(text),
  };
}
