// Switching a presented lookup between the word and the sentence it was read
// in: the panel asks (with its press's token), the main window outlines the
// other text of the same hit, one generation on, and hands it to the panel.
// No new capture: the hit already holds both texts.
import { tokenArgument } from "../../shared/cursorLookupToken";
import type { CursorTextHit } from "./cursorCaptureAnswer";
import type { CursorLookupInteractions, LookupScope } from "./cursorLookupInteractions";
import { cursorLookupScopeFields } from "./cursorLookupWorkflow";

export const switchScopeCommand = "workflow.switchCursorLookupScope";

export interface ScopeSwitchDeps {
  readonly interactions: CursorLookupInteractions;
  showHighlight(request: Record<string, unknown>): Promise<unknown>;
  handToPanel(fragment: Record<string, unknown> & { id: string; text: string }): Promise<boolean>;
  newId(): string;
  degraded(line: string, error?: unknown): void;
}

export type ScopeSwitchAnswer = { switched: true; scope: LookupScope } | { switched: false };

const hitOf = (hit: unknown) => hit as CursorTextHit;
const hasScope = (hit: unknown, scope: LookupScope) =>
  typeof hitOf(hit)?.selections?.[scope]?.queryText === "string" &&
  hitOf(hit).selections[scope]!.queryText.trim() !== "";

export async function switchCursorLookupScope(deps: ScopeSwitchDeps, args: unknown): Promise<ScopeSwitchAnswer> {
  const token = tokenArgument(args, switchScopeCommand);
  const scope = (args as Record<string, unknown>).scope;
  if (scope !== "word" && scope !== "sentence")
    throw new Error(`${switchScopeCommand} requires a scope, word or sentence`);
  const switched = deps.interactions.switchScope(token, scope, hasScope);
  if (!switched) return { switched: false };
  const hit = hitOf(switched.record.hit);
  const selection = hit.selections[scope]!;
  const style = switched.record.highlightStyle;
  if (style?.show !== false) {
    try {
      await deps.showHighlight({
        sessionId: switched.highlight.sessionId,
        generation: switched.highlight.generation,
        writingLayout: selection.geometry.writingLayout,
        fragments: selection.geometry.highlightFragments,
        color: style?.color ?? "#B6F000",
      });
    } catch (error) {
      deps.degraded(`[cursor-word] the ${scope} outline was not shown`, error);
    }
  }
  const text = selection.queryText.trim();
  const taken = await deps.handToPanel({
    id: deps.newId(),
    text,
    source: "cursor-lookup",
    ...cursorLookupScopeFields(hit, scope),
    cursorLookupInteractionToken: switched.token,
  });
  if (!taken) deps.degraded(`[cursor-word] the panel did not take the ${scope}`);
  return { switched: true, scope };
}
