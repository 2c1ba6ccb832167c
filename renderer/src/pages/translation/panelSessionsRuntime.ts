// The panel page's one session keeper, on the shell's bridge and the panel's bus.
import { invoke } from "../../core/bridge";
import { commandBus } from "../../core/bus/windowBus";
import { readSetting } from "../../core/settingsSchema";
import { createPanelSessions, type PanelSessions } from "./panelSessions";
import { showPanelSession } from "./translationPanelState";

let sessions: PanelSessions | undefined;

export function panelSessions(): PanelSessions {
  sessions ??= createPanelSessions(
    {
      newId: () => crypto.randomUUID(),
      defaultTargetLang: () => readSetting("translation.defaultTargetLang"),
      reveal: async () => {
        await invoke("showWindowNoActivate", { label: "translation" });
      },
      validateMiniLease: async (leaseId) =>
        (
          await commandBus().execute<{ valid?: boolean }>(
            "panelSession.validateMiniExpansionLease",
            { leaseId },
            { target: "capsule" },
          )
        )?.valid === true,
      closeMini: async (leaseId) => {
        await commandBus().execute(
          "panelSession.closeMini",
          { leaseId, reason: "expanded-to-panel" },
          { target: "capsule" },
        );
      },
      commitCapsuleTakeover: async (takeover) => {
        await commandBus().execute("capsule.commitTranslationTakeover", takeover, { target: "capsule" });
      },
    },
    showPanelSession,
  );
  return sessions;
}
