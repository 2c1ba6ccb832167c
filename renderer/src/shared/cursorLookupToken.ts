// A press of the lookup shortcut, as every window that shows part of its
// answer knows it: {interactionId, revision}. Revisions grow with each press;
// the one of the highest revision is the press whose work may stay.
export interface CursorLookupToken {
  readonly interactionId: string;
  readonly revision: number;
}

export const maxRevision = Number.MAX_SAFE_INTEGER;

export function isToken(value: unknown): value is CursorLookupToken {
  if (typeof value !== "object" || value === null) return false;
  const { interactionId, revision } = value as Record<string, unknown>;
  return (
    typeof interactionId === "string" &&
    interactionId !== "" &&
    Number.isSafeInteger(revision) &&
    (revision as number) > 0 &&
    (revision as number) < maxRevision
  );
}

export const sameToken = (a: CursorLookupToken | null | undefined, b: CursorLookupToken | null | undefined) =>
  !!a && !!b && a.interactionId === b.interactionId && a.revision === b.revision;

// Older: a valid token of a lower revision than the other's.
export const isOlderToken = (token: unknown, than: CursorLookupToken) =>
  isToken(token) && token.revision < than.revision;

// The token a bus command names, or an error naming the command.
export function tokenArgument(args: unknown, command: string): CursorLookupToken {
  const token = (typeof args === "object" && args !== null ? (args as Record<string, unknown>) : {})
    .cursorLookupInteractionToken;
  if (!isToken(token)) throw new Error(`${command} requires a cursorLookupInteractionToken`);
  return { interactionId: token.interactionId, revision: token.revision };
}
