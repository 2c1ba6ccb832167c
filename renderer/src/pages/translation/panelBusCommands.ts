// The translation panel's own bus commands: the main window asks for its
// state (that is how it knows the panel is there) and hands it restored
// history records; the capsule hands it the text a user selected or the mini
// panel's run, and any window may hand it a text to translate or a word to
// look up. What the panel shows is one session at a time (panelSessions.ts).
import type { BusCommandDefinition } from "../../core/bus/commandBus";
import type { PanelSessions } from "./panelSessions";
import { panelSessions } from "./panelSessionsRuntime";
import { acceptCapturedFragment, applyRestoredCard, applyRestoredEntry, panelSnapshot } from "./translationPanelState";

const others = ["main", "capsule", "ocr"] as const;
const fromMain = ["main"] as const;
const fromCapsule = ["capsule", "main"] as const;

export function panelBusCommands(sessions: PanelSessions = panelSessions()): BusCommandDefinition[] {
  const withShow = async <T>(answer: T): Promise<T> => {
    await sessions.reveal();
    return answer;
  };
  const rows: Array<[string, readonly string[], BusCommandDefinition["run"]]> = [
    ["translate.panel.getState", fromMain, () => ({ ...panelSnapshot(), session: sessions.snapshot() })],
    ["history.applyRestoredEntry", fromMain, (args) => applyRestoredEntry(args)],
    ["history.applyRestoredCard", fromMain, (args) => applyRestoredCard(args)],
    // A text another window asks the panel to translate: each ask is a run of its own.
    [
      "translate.panel.translateText",
      others,
      (args) => {
        const text = args && typeof args === "object" ? (args as Record<string, unknown>).text : undefined;
        if (typeof text !== "string") throw new Error("translate.panel.translateText requires text");
        const fragment = { id: crypto.randomUUID(), text, source: "text" };
        const answer = acceptCapturedFragment(fragment);
        if (answer.accepted) sessions.presentFragment(fragment);
        return answer;
      },
    ],
    [
      "translate.panel.translateTextWithPresentation",
      others,
      (args) => sessions.present(args, "translate.panel.translateTextWithPresentation", "text"),
    ],
    ["translate.panel.submit", fromMain, (args) => sessions.present(args, "translate.panel.submit", "panel-input")],
    [
      "translate.panel.acceptCapturedFragment",
      fromCapsule,
      (args) => {
        const answer = acceptCapturedFragment(args);
        if (answer.accepted) sessions.presentFragment(args as { id: string; text: string });
        return answer;
      },
    ],
    [
      "translate.panel.presentCapturedFragmentTransaction",
      fromCapsule,
      (args) => sessions.presentFragmentTransaction(args),
    ],
    ["translate.panel.applyEmptyInput", others, () => sessions.applyEmpty()],
    ["translate.panel.applyLookupWord", others, (args) => sessions.lookupWord(args, "translate.panel.applyLookupWord")],
    [
      "translate.panel.lookupWordWithPresentation",
      others,
      (args) => withShow(sessions.lookupWord(args, "translate.panel.lookupWordWithPresentation")),
    ],
    [
      "translate.panel.applyStaticResultSession",
      others,
      (args) => sessions.applyStatic(args, "translate.panel.applyStaticResultSession"),
    ],
    [
      "translate.panel.showStaticResultSession",
      others,
      (args) => withShow(sessions.applyStatic(args, "translate.panel.showStaticResultSession")),
    ],
    [
      "translate.panel.showMiniLiveSession",
      fromCapsule,
      (args) => withShow(sessions.showMiniLive(args, "translate.panel.showMiniLiveSession")),
    ],
    ["translate.panel.applyMiniLiveSessionUpdate", fromCapsule, (args) => sessions.applyMiniUpdate(args)],
    ["translate.panel.prepareLiveTranslation", others, (args) => sessions.prepare(args)],
    ["translate.panel.validatePreparedLiveTranslation", others, (args) => sessions.validatePrepared(args)],
    ["translate.panel.bindPreparedLiveTranslationPresentation", others, (args) => sessions.bindPrepared(args)],
    ["translate.panel.commitPreparedLiveTranslationPresentation", others, (args) => sessions.commitPrepared(args)],
    ["translate.panel.discardPreparedLiveTranslation", others, (args) => sessions.discardPrepared(args)],
    // The panel's own runs report to its session; the main window may too.
    ["translate.panel.bindTranslationExecution", fromMain, (args) => sessions.bindExecution(args)],
    ["translate.panel.reportTranslationExecutionTerminal", fromMain, (args) => sessions.reportTerminal(args)],
    ["translate.panel.reportTranslationStartFailure", fromMain, (args) => sessions.reportStartFailure(args)],
    ["translate.panel.retirePresentationIfCurrent", others, (args) => sessions.retireIfCurrent(args)],
    ["translate.panel.invalidateCursorLookupInteraction", others, (args) => sessions.invalidateInteraction(args)],
    ["translate.panel.stagePanelSessionHandoff", fromCapsule, (args) => sessions.stage(args)],
    ["translate.panel.validatePanelSessionHandoff", fromCapsule, (args) => sessions.validateHandoff(args)],
    ["translate.panel.commitPanelSessionHandoff", fromCapsule, (args) => sessions.commitHandoff(args)],
    ["translate.panel.rollbackPanelSessionHandoff", fromCapsule, (args) => sessions.rollbackHandoff(args)],
    // The tray's text shown in the panel: a run of its own, named for the tray item.
    [
      "translate.panel.runTrayDisplayExecutable",
      fromMain,
      (args) => {
        const value = (args ?? {}) as Record<string, unknown>;
        const item = typeof value.executableId === "string" && value.executableId !== "" ? value.executableId : null;
        if (!item) throw new Error("translate.panel.runTrayDisplayExecutable needs the executableId of the tray item");
        return withShow(sessions.present(value, "translate.panel.runTrayDisplayExecutable", `tray:${item}`));
      },
    ],
    ["panelSession.getActiveSnapshot", others, () => sessions.snapshot()],
    ["panelSession.rerunTranslation", others, (args) => sessions.rerun(args)],
    ["panelSession.runExecutable", others, (args) => sessions.runExecutable(args)],
  ];
  return rows.map(([id, senders, run]) => ({
    id,
    senders,
    ...(id === "translate.panel.getState" || id === "panelSession.getActiveSnapshot" ? { sensitive: true } : {}),
    run,
  }));
}
