// The capsule's settings: which of the person's workflows have a button on
// the bar beside a selection.
import { useT } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { settingsStore } from "../../core/stores";
import { capsuleHiddenKey, hiddenOnCapsule, withCapsuleChoice } from "../../shared/capsuleWorkflows";
import { useStoredSetting, useStoredWorkflows } from "../../shared/storedWorkflows";
import { Card } from "../../ui/Card";
import { SettingSwitch } from "./settingControls";

export function CapsuleSettings() {
  const t = useT();
  const workflows = useStoredWorkflows();
  const stored = useStoredSetting(capsuleHiddenKey);
  const hidden = hiddenOnCapsule(stored);
  const choose = (workflowId: string, shown: boolean) =>
    void settingsStore
      .set(capsuleHiddenKey, withCapsuleChoice(settingsStore.get(capsuleHiddenKey), workflowId, shown))
      .catch((error: unknown) => log.degraded("[settings] the capsule's workflows could not be stored", error));
  return (
    <Card label={t("settings.capsule")} title={t("settings.capsule")} subsection="capsule">
      <div className="flex flex-col gap-3" data-settings-card="capsule">
        {workflows.length === 0 ? (
          <p className="m-0 text-xs text-muted">{t("settings.capsuleNoWorkflows")}</p>
        ) : (
          <>
            <p className="m-0 text-xs text-muted">{t("settings.capsuleWorkflowsHint")}</p>
            {workflows.map((workflow) => (
              <SettingSwitch
                key={workflow.id}
                id={`capsule-workflow-${workflow.id}`}
                label={workflow.label}
                checked={!hidden.has(workflow.id)}
                onChange={(shown) => choose(workflow.id, shown)}
              />
            ))}
          </>
        )}
      </div>
    </Card>
  );
}
