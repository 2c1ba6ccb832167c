// The cursor lookup interactions of one window: each press of the lookup
// shortcut is a token {interactionId, revision}; the newest accepted token is
// the only one whose outline, panel text and feedback may stay. Beginning a
// lookup puts the older work away (the capsule's feedback, the panel's text)
// and begins the native highlight replacement the new lookup draws into.
import { type CursorLookupToken, isToken, maxRevision, sameToken } from "../../shared/cursorLookupToken";

export type { CursorLookupToken } from "../../shared/cursorLookupToken";
import type { HighlightIdentity } from "./cursorTextLookup";

export type InteractionPhase = "replacing" | "presenting" | "closed";

export interface InteractionRecord {
  readonly interactionId: string;
  readonly phase: InteractionPhase;
  readonly token: CursorLookupToken;
  readonly captureGeneration: number;
  readonly captureRevision: number;
  readonly activeScope: LookupScope | null;
  readonly highlightIdentity: HighlightIdentity | null;
  readonly hit: unknown;
  readonly translationGeneration: number;
  // How the presented text is outlined, so a switch of scope outlines the other text alike.
  readonly highlightStyle?: HighlightStyle | null;
}

export interface HighlightStyle {
  readonly show: boolean;
  readonly color: string;
}

export type LookupScope = "word" | "sentence";

export const cleanupLimitMs = 1000;
export const revisionExhaustedText = "[cursor-word] cursor lookup interaction revision exhausted";
export const notAcceptedText = "[cursor-word] failed to accept the latest cursor lookup interaction";
export const cleanupSupersededText = "Cursor lookup cleanup superseded";

// Where the older work lives: the capsule shows the feedback, the panel the text.
export const feedbackOwner = "capsule";
export const panelOwner = "translation";

export interface CursorLookupBus {
  execute(
    id: string,
    args: unknown,
    options: { target: string; signal: AbortSignal; timeoutMs: number },
  ): Promise<unknown>;
}

export interface InteractionDeps {
  // Throws when this window has no bus.
  bus(): CursorLookupBus;
  invoke(
    command: "beginOcrHighlightReplacement" | "hideOcrWordHighlight",
    args?: Record<string, unknown>,
  ): Promise<unknown>;
  newId(): string;
  degraded(line: string, error?: unknown): void;
}

class CleanupSuperseded extends Error {
  constructor() {
    super(cleanupSupersededText);
    this.name = "AbortError";
  }
}

const positive = (value: unknown): value is number => Number.isSafeInteger(value) && (value as number) > 0;

export class CursorLookupInteractions {
  private latest: CursorLookupToken | null = null;
  private counter = 0;
  private current: InteractionRecord | null = null;
  private feedbackCleanup: AbortController | null = null;
  private presentationCleanup: AbortController | null = null;
  private cleanup: Promise<void> = Promise.resolve();

  constructor(private readonly deps: InteractionDeps) {}

  get record(): InteractionRecord | null {
    return this.current;
  }

  // Settles when the latest press's clean-up of older work has (for tests and the log).
  get cleanedUp(): Promise<void> {
    return this.cleanup;
  }

  get latestToken(): CursorLookupToken | null {
    return this.latest;
  }

  // An absent token is accepted (nothing changes); a valid one when it is newer
  // than the latest, or the latest revision again of the same interaction.
  accept(token: CursorLookupToken | undefined): boolean {
    if (token === undefined) return true;
    if (!isToken(token)) return false;
    const latest = this.latest;
    if (
      latest &&
      !(
        token.revision > latest.revision ||
        (token.revision === latest.revision && token.interactionId === latest.interactionId)
      )
    )
      return false;
    this.latest = token;
    return true;
  }

  isCurrent(token: CursorLookupToken | null | undefined): boolean {
    return sameToken(token, this.latest);
  }

  nextRevision(): number {
    const next = Math.max(this.counter, this.latest?.revision ?? 0) + 1;
    if (next >= maxRevision) throw new Error(revisionExhaustedText);
    this.counter = next;
    return next;
  }

  // A new press: a new token, the older work put away, and the highlight
  // replacement begun; answers the token and the identity the lookup draws into.
  async begin(): Promise<{ token: CursorLookupToken; highlight: HighlightIdentity }> {
    const before = this.current;
    const open = before && before.phase !== "closed";
    const interactionId = open ? before.interactionId : this.deps.newId();
    const token = { interactionId, revision: this.nextRevision() };
    if (!this.accept(token)) throw new Error(notAcceptedText);
    const replaced = before?.highlightIdentity ?? null;
    this.current = {
      interactionId,
      phase: "replacing",
      token,
      captureGeneration: open ? before.captureGeneration + 1 : 1,
      captureRevision: token.revision,
      activeScope: null,
      highlightIdentity: null,
      hit: null,
      translationGeneration: open ? before.translationGeneration : 0,
    };
    // The older work goes side by side with the replacement; the press is
    // ready once the replacement has begun, without waiting on the other windows.
    this.cleanup = this.invalidateOlderFeedback(token);
    try {
      const sessionId = await this.deps.invoke("beginOcrHighlightReplacement");
      if (!positive(sessionId)) throw new Error(`the highlight replacement answered ${String(sessionId)}`);
      const highlight = { sessionId, generation: 1 };
      if (this.isCurrent(token) && this.current.token === token)
        this.current = { ...this.current, highlightIdentity: highlight };
      return { token, highlight };
    } catch (error) {
      try {
        await this.invalidatePresentation(token, replaced ?? undefined);
        this.cancel(token);
      } catch (cleanup) {
        this.deps.degraded("[cursor-word] readiness failure cleanup failed:", cleanup);
      }
      throw error;
    }
  }

  // The lookup found its text: the record presents it while the token is current.
  present(
    token: CursorLookupToken,
    presentation: {
      activeScope: LookupScope;
      highlightIdentity: HighlightIdentity;
      hit: unknown;
      highlightStyle?: HighlightStyle;
    },
  ): boolean {
    const record = this.current;
    if (!record || record.phase === "closed" || !this.isCurrent(token)) return false;
    this.current = { ...record, phase: "presenting", ...presentation };
    return true;
  }

  // A token of the presentation: its interaction, from the press that found the
  // text up to the latest revision (a switch of scope makes newer ones).
  belongsToPresentation(token: CursorLookupToken | null | undefined): boolean {
    const record = this.current;
    if (!record || record.phase !== "presenting" || !isToken(token) || !this.latest) return false;
    return (
      token.interactionId === record.interactionId &&
      token.revision >= record.captureRevision &&
      token.revision <= this.latest.revision
    );
  }

  // The presented lookup shown in its other scope: a newer token of the same
  // interaction, the outline one generation on, the translation one more;
  // the older panel text and notice are put away. None while nothing is
  // presented, for a token not of the presentation, or when the hit holds no
  // text of that scope.
  switchScope(
    token: CursorLookupToken,
    scope: LookupScope,
    hasScope: (hit: unknown, scope: LookupScope) => boolean,
  ): { token: CursorLookupToken; highlight: HighlightIdentity; record: InteractionRecord } | null {
    const record = this.current;
    if (!record || !this.belongsToPresentation(token) || !record.highlightIdentity) return null;
    if (!hasScope(record.hit, scope)) return null;
    const next = { interactionId: record.interactionId, revision: this.nextRevision() };
    if (!this.accept(next)) throw new Error(notAcceptedText);
    const highlight = { ...record.highlightIdentity, generation: record.highlightIdentity.generation + 1 };
    this.current = {
      ...record,
      token: next,
      activeScope: scope,
      highlightIdentity: highlight,
      translationGeneration: record.translationGeneration + 1,
    };
    this.cleanup = this.invalidateOlderFeedback(next);
    return { token: next, highlight, record: this.current };
  }

  close(token: CursorLookupToken): boolean {
    const record = this.current;
    if (!record || !this.isCurrent(token)) return false;
    this.current = { ...record, phase: "closed" };
    return true;
  }

  cancel(token: CursorLookupToken): { cancelled: boolean } {
    const record = this.current;
    if (!record || record.phase === "closed" || !this.isCurrent(token)) return { cancelled: false };
    this.current = { ...record, phase: "closed" };
    return { cancelled: true };
  }

  // The presentation of a token goes: the capsule's part of it and the outline
  // when one is named; answers whether the token is still the latest.
  async invalidatePresentation(token: CursorLookupToken, highlight?: HighlightIdentity): Promise<{ current: boolean }> {
    const record = this.current;
    if (!record || record.phase === "closed" || !this.isCurrent(token)) return { current: this.isCurrent(token) };
    this.presentationCleanup?.abort(new CleanupSuperseded());
    const controller = new AbortController();
    this.presentationCleanup = controller;
    let bus: CursorLookupBus;
    try {
      bus = this.deps.bus();
    } catch (error) {
      this.deps.degraded(
        "[cursor-word] presentation invalidation owner unavailable; latest lookup will continue:",
        error,
      );
      bus = { execute: () => Promise.resolve(null) };
    }
    const steps: Array<[string, Promise<unknown>]> = [
      [
        "capsule presentation invalidation",
        bus.execute(
          "window.invalidateCursorLookupPresentation",
          { cursorLookupInteractionToken: token },
          { target: feedbackOwner, signal: controller.signal, timeoutMs: cleanupLimitMs },
        ),
      ],
    ];
    if (highlight)
      steps.push([
        "native highlight replacement",
        this.deps.invoke("hideOcrWordHighlight", { request: highlight }).then((answer) => {
          const status = (answer as { status?: unknown } | null)?.status;
          if (status !== "applied" && status !== "stale_ignored")
            throw new Error(`[cursor-word] native highlight replacement was not applied: ${String(status)}`);
        }),
      ]);
    await this.settle(steps, controller);
    if (this.presentationCleanup === controller) this.presentationCleanup = null;
    return { current: this.isCurrent(token) };
  }

  private async invalidateOlderFeedback(token: CursorLookupToken): Promise<void> {
    this.feedbackCleanup?.abort(new CleanupSuperseded());
    const controller = new AbortController();
    this.feedbackCleanup = controller;
    let bus: CursorLookupBus;
    try {
      bus = this.deps.bus();
    } catch (error) {
      this.deps.degraded("[cursor-word] feedback invalidation owner unavailable; latest lookup will continue:", error);
      return;
    }
    const args = { cursorLookupInteractionToken: token };
    const options = { signal: controller.signal, timeoutMs: cleanupLimitMs };
    await this.settle(
      [
        [
          "capsule feedback invalidation",
          bus.execute("window.invalidateCursorLookupFeedback", args, { ...options, target: feedbackOwner }),
        ],
        [
          "translation panel invalidation",
          bus.execute("translate.panel.invalidateCursorLookupInteraction", args, { ...options, target: panelOwner }),
        ],
      ],
      controller,
    );
    if (this.feedbackCleanup === controller) this.feedbackCleanup = null;
  }

  // Side by side; a step superseded by a newer clean-up is no failure, any
  // other failure is logged and the lookup goes on.
  private async settle(steps: Array<[string, Promise<unknown>]>, controller: AbortController): Promise<void> {
    const outcomes = await Promise.allSettled(steps.map(([, step]) => step));
    outcomes.forEach((outcome, index) => {
      if (outcome.status === "fulfilled") return;
      if (controller.signal.aborted && controller.signal.reason instanceof CleanupSuperseded) return;
      this.deps.degraded(`[cursor-word] ${steps[index]![0]} failed; latest lookup will continue:`, outcome.reason);
    });
  }
}
