// The native side of a cursor lookup, answering as the program does, for the
// lookup's tests: each call recorded, the highlight session 7, the commands a
// test names answered its way and every other one applied; the log lines kept.
import type { CursorLookupHost } from "../../../src/app/cursorLookup/cursorTextLookup";

// One selection of a hit: its text, read and outlined at the box.
export const selection = (text: string, box: { x: number; y: number; width: number; height: number }) => ({
  recognizedText: text,
  queryText: text,
  geometry: {
    writingLayout: "horizontal",
    fragments: [{ displayId: "d1", globalLogical: box }],
    highlightFragments: [{ displayId: "d1", globalLogical: box }],
  },
  fidelity: { boundary: "unicode_segmenter", geometry: "range_envelope" },
});

export function lookupHost(
  answers: Record<string, () => unknown>,
  overrides: Partial<Omit<CursorLookupHost, "invoke" | "log">> = {},
) {
  const calls: { command: string; args?: Record<string, unknown> }[] = [];
  const lines: string[] = [];
  const entries: { line: string; fields?: Record<string, unknown> }[] = [];
  const record = (line: string, fields?: unknown) => {
    lines.push(line);
    entries.push({ line, fields: fields as Record<string, unknown> });
  };
  const fake: CursorLookupHost = {
    invoke: async (command, args) => {
      calls.push({ command, args });
      if (command === "beginOcrHighlightSession") return 7;
      const answer = answers[command];
      return answer ? answer() : { status: "applied" };
    },
    cjkLatinSpace: () => true,
    windowsUiaLookupEnabled: () => false,
    language: () => "",
    log: {
      step: record,
      lifecycle: record,
      terminalResult: record,
      terminalFailure: record,
      unavailable: record,
      degraded: record,
    },
    now: () => 0,
    ...overrides,
  };
  return { fake, calls, lines, entries };
}
