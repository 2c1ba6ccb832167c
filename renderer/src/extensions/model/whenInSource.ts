// Before a script has been read, which of the given field keys its text
// gives a `when`: a form holds those back until the script answers and
// draws every other field at once. A look at the text, not a reading: a
// field taken wrongly only waits for the answer, one missed shows until the
// answer hides it, as before.
export function keysGivenWhenInSource(source: string, keys: readonly string[]): Set<string> {
  const found = new Set<string>();
  for (const key of keys) {
    const escaped = key.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const opening = new RegExp(`(?:^|[\\s,{])(?:"${escaped}"|'${escaped}'|${escaped})\\s*:\\s*\\{`, "g");
    for (const match of source.matchAll(opening)) {
      if (objectNamesWhen(source, match.index + match[0].length)) {
        found.add(key);
        break;
      }
    }
  }
  return found;
}

// Whether the object literal whose body starts at `from` has a `when`
// property of its own (not one of a nested object), skipping strings and
// comments.
function objectNamesWhen(source: string, from: number): boolean {
  let depth = 1;
  let at = from;
  while (at < source.length && depth > 0) {
    const c = source[at]!;
    if (c === '"' || c === "'" || c === "`") {
      at = pastString(source, at);
      continue;
    }
    if (c === "/" && source[at + 1] === "/") {
      const end = source.indexOf("\n", at);
      at = end < 0 ? source.length : end;
      continue;
    }
    if (c === "/" && source[at + 1] === "*") {
      const end = source.indexOf("*/", at + 2);
      at = end < 0 ? source.length : end + 2;
      continue;
    }
    if (c === "{") depth += 1;
    else if (c === "}") depth -= 1;
    else if (depth === 1 && /[\s,{]/.test(source[at - 1] ?? " ") && /^when\s*[:(]/.test(source.slice(at, at + 12)))
      return true;
    at += 1;
  }
  return false;
}

function pastString(source: string, start: number): number {
  const quote = source[start];
  let at = start + 1;
  while (at < source.length && source[at] !== quote) at += source[at] === "\\" ? 2 : 1;
  return at + 1;
}
