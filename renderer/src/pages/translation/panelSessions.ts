// What the translation panel is showing, as one session at a time: a text
// to translate, a word to look up, results handed over as they are, or the
// mini panel's run taken over as it stands. Every window that asks the panel
// for something names the session it means; a session that has been
// replaced since is refused, so a late ask never changes what the person
// now reads. Text handed over by another window is staged first and shown
// only when that window commits it.
import { shownFailureFrom } from "../../core/failureKinds";
import { type CursorLookupToken, isOlderToken, isToken, tokenArgument } from "../../shared/cursorLookupToken";
import type { LiveRun } from "../../shared/liveTranslation";

export type PanelSessionKind = "empty" | "live" | "lookup" | "static" | "mini-live";
export type PanelSessionPhase = "idle" | "starting" | "running" | "completed" | "cancelled" | "failed";

export interface StaticResult {
  readonly serviceLabel: string;
  readonly status: "done" | "partial" | "error";
  readonly text: string;
}

export interface PanelSession {
  readonly sessionId: string;
  // One more on every change; a run is started for each new `runKey`.
  readonly revision: number;
  readonly runKey: number;
  readonly kind: PanelSessionKind;
  readonly origin: string;
  readonly text: string;
  readonly sourceLang: string | null;
  readonly targetLang: string | null;
  readonly lookup: { readonly words: readonly string[]; readonly context?: string } | null;
  readonly forceRefresh: boolean;
  readonly phase: PanelSessionPhase;
  readonly correlationId: string | null;
  readonly presentationId: string | null;
  readonly interactionId: string | null;
  // The press of the lookup shortcut whose word this is.
  readonly interactionToken: CursorLookupToken | null;
  readonly failure: string | null;
  readonly results: readonly StaticResult[];
  // The mini panel's run as the capsule had it, for a taken-over session.
  readonly live: LiveRun | null;
}

export const staleSessionText = (sessionId: string) =>
  `the translation panel's session ${sessionId} is no longer the one it shows`;
export const needsSessionText = (command: string) => `${command} needs the sessionId of the panel's session`;
export const needsTextText = (command: string) => `${command} needs a text that is not blank`;
export const needsWordText = (command: string) => `${command} needs a word that is not blank`;
export const needsIdText = (command: string, field: string) => `${command} needs ${field}`;
export const nothingToRunText = (sessionId: string) =>
  `the translation panel's session ${sessionId} has no text to run`;
export const unknownExecutableText = (name: string) =>
  `the translation panel cannot run "${name}"; it runs ${panelExecutables.map((known) => `"${known}"`).join(", ")}`;
export const unknownHandoffText = (handoffId: string) => `the translation panel holds no staged handover ${handoffId}`;
export const leaseRefusedText = (leaseId: string) =>
  `the mini panel no longer holds the expansion ${leaseId}; its run was not taken over`;

// What a session of the panel can be told to run.
export const panelExecutables = ["retranslate", "lookup-words"] as const;

// What another window hands over: a text it captured, or the mini panel's run.
export type StagedHandoff =
  | {
      readonly kind: "fragment";
      readonly fragment: { id: string; text: string; source?: string };
      readonly takeover: { diagnosticId: string; inputSequence: number | null } | null;
    }
  | { readonly kind: "mini-live"; readonly leaseId: string; readonly live: LiveRun };

export interface PanelSessionDeps {
  newId(): string;
  defaultTargetLang(): string;
  // Brings the panel forward for the `show…` asks.
  reveal(): Promise<void>;
  // The capsule's answer for a lease, its close of the mini panel, its record of a takeover.
  validateMiniLease(leaseId: string): Promise<boolean>;
  closeMini(leaseId: string): Promise<void>;
  commitCapsuleTakeover(takeover: { diagnosticId: string; inputSequence: number | null }): Promise<void>;
}

const record = (value: unknown): Record<string, unknown> =>
  typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
const text = (value: unknown) => (typeof value === "string" ? value : "");
const optionalText = (value: unknown) => (typeof value === "string" && value !== "" ? value : null);

export function emptySession(sessionId: string): PanelSession {
  return {
    sessionId,
    revision: 0,
    runKey: 0,
    kind: "empty",
    origin: "none",
    text: "",
    sourceLang: null,
    targetLang: null,
    lookup: null,
    forceRefresh: false,
    phase: "idle",
    correlationId: null,
    presentationId: null,
    interactionId: null,
    interactionToken: null,
    failure: null,
    results: [],
    live: null,
  };
}

function staticResults(value: unknown): StaticResult[] {
  if (!Array.isArray(value)) return [];
  return value.map((entry) => {
    const row = record(entry);
    const status = row.status === "error" || row.status === "partial" ? row.status : "done";
    return { serviceLabel: text(row.serviceLabel), status, text: text(row.text) };
  });
}

export interface PanelSessions {
  readonly current: PanelSession;
  snapshot(): Record<string, unknown> | null;
  // New sessions.
  present(args: unknown, command: string, origin: string): { sessionId: string };
  presentFragment(fragment: { id: string; text: string; source?: string }): { sessionId: string; duplicate: boolean };
  presentFragmentTransaction(args: unknown): { sessionId: string; duplicate: boolean };
  lookupWord(args: unknown, command: string): { sessionId: string };
  applyStatic(args: unknown, command: string): { sessionId: string };
  applyEmpty(): { sessionId: string };
  // The current session, named by id.
  rerun(args: unknown): { sessionId: string; revision: number };
  runExecutable(args: unknown): { sessionId: string; revision: number };
  bindExecution(args: unknown): { sessionId: string };
  reportTerminal(args: unknown): { sessionId: string; phase: PanelSessionPhase };
  reportStartFailure(args: unknown): { sessionId: string };
  retireIfCurrent(args: unknown): { retired: boolean };
  invalidateInteraction(args: unknown): { invalidated: boolean };
  applyMiniUpdate(args: unknown): { sessionId: string; revision: number };
  // Prepared runs: made ready, then shown or dropped.
  prepare(args: unknown): { preparationId: string };
  validatePrepared(args: unknown): { valid: boolean };
  bindPrepared(args: unknown): { bound: boolean };
  commitPrepared(args: unknown): { sessionId: string };
  discardPrepared(args: unknown): { discarded: boolean };
  // Handovers from other windows.
  stage(args: unknown): { handoffId: string; committed?: true };
  validateHandoff(args: unknown): { valid: boolean };
  commitHandoff(args: unknown): Promise<{ sessionId: string }>;
  rollbackHandoff(args: unknown): { rolledBack: boolean };
  showMiniLive(args: unknown, command: string): { sessionId: string };
  reveal(): Promise<void>;
}

// `publish` is told every new state, so the page draws it.
export function createPanelSessions(deps: PanelSessionDeps, publish: (session: PanelSession) => void): PanelSessions {
  let session = emptySession(deps.newId());
  const fragmentsSeen: string[] = [];
  const transactionsSeen: string[] = [];
  let prepared: {
    preparationId: string;
    args: Record<string, unknown>;
    presentationId: string | null;
  } | null = null;
  const staged = new Map<string, StagedHandoff>();
  // The last handovers committed: staging one again (its commit's answer came
  // too late for the handing window) answers that it is taken, not twice.
  const committed: string[] = [];
  const rememberCommitted = (handoffId: string) => {
    committed.push(handoffId);
    if (committed.length > 8) committed.shift();
  };

  const set = (next: PanelSession) => {
    session = next;
    publish(session);
  };
  const fresh = (fields: Partial<PanelSession>): PanelSession => {
    const base = emptySession(deps.newId());
    return { ...base, ...fields, revision: 1, runKey: fields.phase === "starting" ? 1 : 0 };
  };
  const change = (fields: Partial<PanelSession>, run = false): PanelSession => ({
    ...session,
    ...fields,
    revision: session.revision + 1,
    runKey: run ? session.runKey + 1 : session.runKey,
  });
  // The session an ask names must be the one shown.
  const named = (args: Record<string, unknown>, command: string): PanelSession => {
    const sessionId = optionalText(args.sessionId);
    if (!sessionId) throw new Error(needsSessionText(command));
    if (sessionId !== session.sessionId) throw new Error(staleSessionText(sessionId));
    return session;
  };
  const liveSession = (args: Record<string, unknown>, command: string, origin: string): PanelSession => {
    const value = text(args.text);
    if (value.trim() === "") throw new Error(needsTextText(command));
    return fresh({
      kind: "live",
      origin: optionalText(args.origin) ?? origin,
      text: value,
      sourceLang: optionalText(args.sourceLang),
      targetLang: optionalText(args.targetLang) ?? deps.defaultTargetLang(),
      phase: "starting",
      presentationId: optionalText(args.presentationId),
      interactionId: optionalText(args.interactionId),
      interactionToken: isToken(args.interactionToken) ? args.interactionToken : null,
    });
  };
  const remember = (list: string[], id: string) => {
    list.push(id);
    if (list.length > 64) list.shift();
  };
  const fragmentOf = (value: unknown) => {
    const fragment = record(value);
    return {
      id: optionalText(fragment.id) ?? deps.newId(),
      text: text(fragment.text),
      ...(optionalText(fragment.source) ? { source: text(fragment.source) } : {}),
      interactionId: optionalText(fragment.interactionId),
      interactionToken: isToken(fragment.cursorLookupInteractionToken) ? fragment.cursorLookupInteractionToken : null,
      targetLang: optionalText(fragment.targetLang),
      sentence: fragment.cursorLookupScope === "sentence",
    };
  };
  const acceptFragment = (value: unknown) => {
    const fragment = fragmentOf(value);
    if (fragment.text.trim() === "") throw new Error(needsTextText("translate.panel.acceptCapturedFragment"));
    // The same selection handed over twice is one run.
    if (fragmentsSeen.includes(fragment.id)) return { sessionId: session.sessionId, duplicate: true };
    remember(fragmentsSeen, fragment.id);
    // The word under the pointer is looked up as a word; its sentence is translated.
    const word = fragment.text.trim();
    if (fragment.source === "cursor-lookup" && !fragment.sentence && /^\S{1,64}$/u.test(word)) {
      set(
        fresh({
          kind: "lookup",
          origin: "cursor-lookup",
          text: word,
          targetLang: fragment.targetLang ?? deps.defaultTargetLang(),
          lookup: { words: [word] },
          phase: "starting",
          interactionId: fragment.interactionId,
          interactionToken: fragment.interactionToken,
        }),
      );
      return { sessionId: session.sessionId, duplicate: false };
    }
    set(
      liveSession(
        {
          text: fragment.text,
          targetLang: fragment.targetLang,
          interactionId: fragment.interactionId,
          interactionToken: fragment.interactionToken,
          origin: fragment.source ?? "capsule",
        },
        "translate.panel.acceptCapturedFragment",
        "capsule",
      ),
    );
    return { sessionId: session.sessionId, duplicate: false };
  };
  const takeOverLive = (live: LiveRun, origin: string) =>
    set(
      fresh({
        kind: "mini-live",
        origin,
        text: live.text,
        sourceLang: live.sourceLang,
        targetLang: live.targetLang || null,
        phase: live.running ? "running" : "completed",
        correlationId: live.correlationId,
        live,
      }),
    );
  const liveOf = (value: unknown, command: string): LiveRun => {
    const live = record(value);
    const correlationId = optionalText(live.correlationId);
    if (!correlationId) throw new Error(needsIdText(command, "the live run's correlationId"));
    return {
      correlationId,
      text: text(live.text),
      sourceLang: optionalText(live.sourceLang),
      targetLang: text(live.targetLang),
      order: Array.isArray(live.order) ? live.order.filter((id): id is string => typeof id === "string") : [],
      names: record(live.names) as Record<string, string>,
      views: record(live.views) as LiveRun["views"],
      running: live.running === true,
      failure: shownFailureFrom(live.failure),
    };
  };

  const rerun = (args: unknown) => {
    const value = record(args);
    const current = named(value, "panelSession.rerunTranslation");
    if (current.text.trim() === "") throw new Error(nothingToRunText(current.sessionId));
    set(
      change(
        {
          // A taken-over or handed-over result runs as the panel's own now.
          kind: current.kind === "lookup" ? "lookup" : "live",
          targetLang: optionalText(value.targetLang) ?? current.targetLang ?? deps.defaultTargetLang(),
          sourceLang: value.sourceLang === undefined ? current.sourceLang : optionalText(value.sourceLang),
          forceRefresh: value.forceRefresh !== false,
          phase: "starting",
          correlationId: null,
          failure: null,
          live: null,
          results: [],
        },
        true,
      ),
    );
    return { sessionId: session.sessionId, revision: session.revision };
  };

  return {
    get current() {
      return session;
    },
    snapshot() {
      if (session.kind === "empty") return null;
      const { live: _live, results, ...rest } = session;
      return { ...rest, resultCount: results.length };
    },
    present(args, command, origin) {
      set(liveSession(record(args), command, origin));
      return { sessionId: session.sessionId };
    },
    presentFragment: (fragment) => acceptFragment(fragment),
    presentFragmentTransaction(args) {
      const value = record(args);
      const transactionId = optionalText(value.transactionId);
      if (!transactionId)
        throw new Error(needsIdText("translate.panel.presentCapturedFragmentTransaction", "a transactionId"));
      if (transactionsSeen.includes(transactionId)) return { sessionId: session.sessionId, duplicate: true };
      const accepted = acceptFragment(value.fragment);
      remember(transactionsSeen, transactionId);
      return accepted;
    },
    lookupWord(args, command) {
      const value = record(args);
      const word = text(value.word).trim();
      if (word === "") throw new Error(needsWordText(command));
      const context = text(value.context).trim();
      set(
        fresh({
          kind: "lookup",
          origin: optionalText(value.origin) ?? "word-lookup",
          text: word,
          sourceLang: optionalText(value.sourceLang),
          targetLang: optionalText(value.targetLang) ?? deps.defaultTargetLang(),
          lookup: { words: word.split(/\s+/), ...(context ? { context } : {}) },
          phase: "starting",
          presentationId: optionalText(value.presentationId),
          interactionId: optionalText(value.interactionId),
        }),
      );
      return { sessionId: session.sessionId };
    },
    applyStatic(args, command) {
      const value = record(args);
      const results = staticResults(value.results);
      if (text(value.text).trim() === "" && results.length === 0) throw new Error(needsTextText(command));
      set(
        fresh({
          kind: "static",
          origin: optionalText(value.origin) ?? "static",
          text: text(value.text),
          sourceLang: optionalText(value.sourceLang),
          targetLang: optionalText(value.targetLang),
          phase: "completed",
          results,
        }),
      );
      return { sessionId: session.sessionId };
    },
    applyEmpty() {
      if (session.kind !== "empty") set(emptySession(deps.newId()));
      return { sessionId: session.sessionId };
    },
    rerun,
    runExecutable(args) {
      const value = record(args);
      const current = named(value, "panelSession.runExecutable");
      const executable = text(value.executable);
      if (executable === "retranslate") return rerun({ sessionId: current.sessionId });
      if (executable === "lookup-words") {
        const words = current.text.trim().split(/\s+/).filter(Boolean);
        if (words.length === 0) throw new Error(nothingToRunText(current.sessionId));
        set(
          change(
            {
              kind: "lookup",
              lookup: { words },
              targetLang: current.targetLang ?? deps.defaultTargetLang(),
              phase: "starting",
              correlationId: null,
              failure: null,
              live: null,
              results: [],
            },
            true,
          ),
        );
        return { sessionId: session.sessionId, revision: session.revision };
      }
      throw new Error(unknownExecutableText(executable));
    },
    bindExecution(args) {
      const value = record(args);
      named(value, "translate.panel.bindTranslationExecution");
      const correlationId = optionalText(value.correlationId);
      if (!correlationId) throw new Error(needsIdText("translate.panel.bindTranslationExecution", "a correlationId"));
      set(change({ correlationId, phase: "running" }));
      return { sessionId: session.sessionId };
    },
    reportTerminal(args) {
      const value = record(args);
      const current = named(value, "translate.panel.reportTranslationExecutionTerminal");
      const correlationId = optionalText(value.correlationId);
      // The end of an earlier run of this session changes nothing.
      if (!correlationId || correlationId !== current.correlationId)
        return { sessionId: current.sessionId, phase: current.phase };
      const phase: PanelSessionPhase =
        value.outcome === "cancelled" ? "cancelled" : value.outcome === "failed" ? "failed" : "completed";
      set(change({ phase }));
      return { sessionId: session.sessionId, phase };
    },
    reportStartFailure(args) {
      const value = record(args);
      named(value, "translate.panel.reportTranslationStartFailure");
      set(change({ phase: "failed", failure: optionalText(value.reason) ?? "start-failed" }));
      return { sessionId: session.sessionId };
    },
    retireIfCurrent(args) {
      const value = record(args);
      const sessionId = optionalText(value.sessionId);
      const presentationId = optionalText(value.presentationId);
      if (!sessionId && !presentationId)
        throw new Error(needsIdText("translate.panel.retirePresentationIfCurrent", "a sessionId or presentationId"));
      const current =
        session.kind !== "empty" &&
        (sessionId === null || sessionId === session.sessionId) &&
        (presentationId === null || presentationId === session.presentationId);
      if (current) set(emptySession(deps.newId()));
      return { retired: current };
    },
    invalidateInteraction(args) {
      // A newer press of the lookup shortcut: the word of an older press goes.
      if (record(args).cursorLookupInteractionToken !== undefined) {
        const newer = tokenArgument(args, "translate.panel.invalidateCursorLookupInteraction");
        const older = session.kind !== "empty" && isOlderToken(session.interactionToken, newer);
        if (older) set(emptySession(deps.newId()));
        return { invalidated: older };
      }
      const interactionId = optionalText(record(args).interactionId);
      if (!interactionId)
        throw new Error(needsIdText("translate.panel.invalidateCursorLookupInteraction", "an interactionId"));
      const current = session.kind !== "empty" && session.interactionId === interactionId;
      if (current) set(emptySession(deps.newId()));
      return { invalidated: current };
    },
    applyMiniUpdate(args) {
      const value = record(args);
      const current = named(value, "translate.panel.applyMiniLiveSessionUpdate");
      if (current.kind !== "mini-live") throw new Error(staleSessionText(current.sessionId));
      const live = liveOf({ ...current.live, ...record(value.live) }, "translate.panel.applyMiniLiveSessionUpdate");
      if (live.correlationId !== current.correlationId) throw new Error(staleSessionText(current.sessionId));
      set(change({ live, phase: live.running ? "running" : "completed" }));
      return { sessionId: session.sessionId, revision: session.revision };
    },
    prepare(args) {
      const value = record(args);
      if (text(value.text).trim() === "") throw new Error(needsTextText("translate.panel.prepareLiveTranslation"));
      // One run is prepared at a time; a newer one replaces it.
      prepared = { preparationId: deps.newId(), args: value, presentationId: optionalText(value.presentationId) };
      return { preparationId: prepared.preparationId };
    },
    validatePrepared(args) {
      const preparationId = optionalText(record(args).preparationId);
      return { valid: preparationId !== null && prepared?.preparationId === preparationId };
    },
    bindPrepared(args) {
      const value = record(args);
      const preparationId = optionalText(value.preparationId);
      const presentationId = optionalText(value.presentationId);
      if (!presentationId)
        throw new Error(needsIdText("translate.panel.bindPreparedLiveTranslationPresentation", "a presentationId"));
      if (!prepared || prepared.preparationId !== preparationId) return { bound: false };
      prepared.presentationId = presentationId;
      return { bound: true };
    },
    commitPrepared(args) {
      const preparationId = optionalText(record(args).preparationId);
      if (!prepared || prepared.preparationId !== preparationId)
        throw new Error(`the translation panel holds no prepared run ${preparationId ?? "(none named)"}`);
      const { args: preparedArgs, presentationId } = prepared;
      prepared = null;
      set(
        liveSession(
          { ...preparedArgs, presentationId },
          "translate.panel.commitPreparedLiveTranslationPresentation",
          "prepared",
        ),
      );
      return { sessionId: session.sessionId };
    },
    discardPrepared(args) {
      const preparationId = optionalText(record(args).preparationId);
      const discarded = prepared !== null && prepared.preparationId === preparationId;
      if (discarded) prepared = null;
      return { discarded };
    },
    stage(args) {
      const value = record(args);
      const handoffId = optionalText(value.handoffId) ?? deps.newId();
      if (committed.includes(handoffId)) return { handoffId, committed: true };
      if (value.kind === "mini-live") {
        const leaseId = optionalText(value.leaseId);
        if (!leaseId)
          throw new Error(needsIdText("translate.panel.stagePanelSessionHandoff", "the mini panel's leaseId"));
        staged.set(handoffId, {
          kind: "mini-live",
          leaseId,
          live: liveOf(value.live, "translate.panel.stagePanelSessionHandoff"),
        });
      } else {
        const fragment = fragmentOf(value.fragment);
        if (fragment.text.trim() === "") throw new Error(needsTextText("translate.panel.stagePanelSessionHandoff"));
        const takeover = record(value.takeover);
        const diagnosticId = optionalText(takeover.diagnosticId);
        const inputSequence = Number.isSafeInteger(takeover.inputSequence) ? (takeover.inputSequence as number) : null;
        staged.set(handoffId, {
          kind: "fragment",
          fragment,
          takeover: diagnosticId ? { diagnosticId, inputSequence } : null,
        });
      }
      // Only the newest handover waits; an older one is dropped.
      for (const id of [...staged.keys()]) if (id !== handoffId) staged.delete(id);
      return { handoffId };
    },
    validateHandoff(args) {
      const handoffId = optionalText(record(args).handoffId);
      return { valid: handoffId !== null && staged.has(handoffId) };
    },
    async commitHandoff(args) {
      const handoffId = optionalText(record(args).handoffId);
      const handoff = handoffId ? staged.get(handoffId) : undefined;
      if (!handoffId || !handoff) throw new Error(unknownHandoffText(handoffId ?? "(none named)"));
      if (handoff.kind === "mini-live") {
        // The mini panel must still hold the run it offered.
        if (!(await deps.validateMiniLease(handoff.leaseId))) {
          staged.delete(handoffId);
          throw new Error(leaseRefusedText(handoff.leaseId));
        }
        if (staged.get(handoffId) !== handoff) throw new Error(unknownHandoffText(handoffId));
        staged.delete(handoffId);
        rememberCommitted(handoffId);
        takeOverLive(handoff.live, "mini");
        await deps.closeMini(handoff.leaseId);
        return { sessionId: session.sessionId };
      }
      if (handoff.takeover) await deps.commitCapsuleTakeover(handoff.takeover);
      if (staged.get(handoffId) !== handoff) throw new Error(unknownHandoffText(handoffId));
      staged.delete(handoffId);
      rememberCommitted(handoffId);
      return { sessionId: acceptFragment(handoff.fragment).sessionId };
    },
    rollbackHandoff(args) {
      const handoffId = optionalText(record(args).handoffId);
      return { rolledBack: handoffId !== null && staged.delete(handoffId) };
    },
    showMiniLive(args, command) {
      takeOverLive(liveOf(record(args).live, command), optionalText(record(args).origin) ?? "mini");
      return { sessionId: session.sessionId };
    },
    reveal: () => deps.reveal(),
  };
}
