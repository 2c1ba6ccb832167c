import { useEffect, useState } from "react";
import { useT } from "../../core/i18n/textCatalogue";
import { useDeveloperMode } from "../../core/settingsSchema";
import { type RunModeControllerState, runModeViewModel } from "../../shared/runMode/runModeController";
import type { RunMode } from "../../shared/runMode/runModeRecords";
import { runModeController } from "../../shared/runMode/runModeRuntime";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";

const modeLabels = {
  ordinary: "settings.runModeOrdinary",
  administrator: "settings.runModeAdministrator",
} as const;

function useRunModeState(): RunModeControllerState {
  const controller = runModeController();
  const [state, setState] = useState(() => controller.current());
  useEffect(() => {
    const stop = controller.subscribe(setState);
    void controller.refresh();
    return stop;
  }, [controller]);
  return state;
}

// The run mode the program runs in, and the switch to the other one.
export function RunModeCard() {
  const t = useT();
  const developerMode = useDeveloperMode();
  const state = useRunModeState();
  const [selected, setSelected] = useState<RunMode | null>(null);
  const choice: RunMode = selected ?? state.snapshot?.currentMode ?? state.expectedMode;
  const view = runModeViewModel(state, choice);
  const failure = state.failure;
  return (
    <Card label={t("settings.runMode")} title={t("settings.runMode")} subsection="run-mode">
      <div className="flex flex-col gap-3" data-settings-card="run-mode" data-run-mode-phase={state.phase}>
        <p className="m-0 text-xs text-muted">{t("settings.runModeHint")}</p>
        {view.currentMode !== null ? (
          <p className="m-0 text-[13px]" data-field="run-mode-current">
            {t("settings.runModeCurrent", { mode: t(modeLabels[view.currentMode]) })}
          </p>
        ) : (
          state.phase !== "loading" && (
            <p className="m-0 text-xs text-muted" data-field="run-mode-unavailable">
              {t("settings.runModeUnavailable")}
            </p>
          )
        )}
        <fieldset className="m-0 flex gap-2 border-0 p-0" aria-label={t("settings.runModeSelect")}>
          {(["ordinary", "administrator"] as const).map((mode) => (
            <Button
              key={mode}
              variant={choice === mode ? "primary" : "secondary"}
              aria-pressed={choice === mode}
              data-run-mode-option={mode}
              disabled={!view.canSelect}
              onClick={() => setSelected(mode)}
            >
              {t(modeLabels[mode])}
            </Button>
          ))}
        </fieldset>
        {view.busy && state.phase === "switching" && (
          <p className="m-0 text-xs text-muted" data-field="run-mode-busy">
            {t("settings.runModeBusy")}
          </p>
        )}
        {view.primaryAction !== null && (
          <Button
            data-action={view.primaryAction === "apply_restart" ? "run-mode-apply" : "run-mode-save"}
            disabled={!view.canSelect}
            onClick={() => void runModeController().changeMode(choice, "settings")}
          >
            {view.primaryAction === "apply_restart" ? t("settings.runModeApply") : t("settings.runModeSave")}
          </Button>
        )}
        {failure?.kind === "known" && (
          <p className="m-0 text-xs text-bad" role="alert" data-field="run-mode-failure" data-reason={failure.reason}>
            {failure.reason === "administrator_confirmation_cancelled"
              ? t("settings.runModeCancelled")
              : t("settings.runModeFailed")}
            {developerMode && failure.reason !== "administrator_confirmation_cancelled" && (
              <span className="block font-mono text-muted">{failure.reason}</span>
            )}
          </p>
        )}
        {failure?.kind === "unexpected" && (
          <p className="m-0 text-xs text-bad" role="alert" data-field="run-mode-failure">
            {t("settings.runModeFailed")}
            {developerMode && <span className="block font-mono text-muted">{failure.diagnosticId}</span>}
          </p>
        )}
      </div>
    </Card>
  );
}
