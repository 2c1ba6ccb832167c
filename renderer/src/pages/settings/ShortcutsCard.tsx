// The user's global shortcuts: each action, and each of the person's
// workflows, with its shortcut, changed by pressing the new keys in its
// field; a shortcut another one already has is refused with the name of
// what has it.
import { useEffect, useState } from "react";
import { invoke } from "../../core/bridge";
import { useT } from "../../core/i18n/textCatalogue";
import type { TextKey } from "../../core/i18n/en";
import { log } from "../../core/log";
import { settingsStore } from "../../core/stores";
import {
  type BindingTarget,
  changeShortcutBinding,
  readShortcutBindings,
  readWorkflowShortcuts,
  shortcutActions,
  shortcutBindingsKey,
  shortcutOfKeyEvent,
  type ShortcutAction,
} from "../../shared/shortcutBindings";
import { setRecordingShortcut } from "../../shared/shortcutRecording";
import { type UserWorkflow, userWorkflowsKey, userWorkflowsOf } from "../../shared/userWorkflows";
import { Card } from "../../ui/Card";
import { Button } from "../../ui/Button";
import { inputClass } from "../../ui/Field";

const actionLabels: Readonly<Record<ShortcutAction, TextKey>> = {
  "translate-selection": "settings.shortcutTranslateSelection",
  "open-translation-panel": "settings.shortcutOpenPanel",
  "translate-word-under-cursor": "settings.shortcutTranslateWordUnderCursor",
  "screenshot-ocr": "settings.shortcutScreenshotOcr",
  "translate-region-live": "settings.shortcutTranslateRegionLive",
};

function useSetting(key: string): unknown {
  const [stored, setStored] = useState(() => settingsStore.get<unknown>(key));
  useEffect(() => settingsStore.subscribe(key, setStored), [key]);
  return stored;
}

// Native shortcuts stand aside while a field records, and the hooks know.
function beginRecording() {
  setRecordingShortcut(true);
  void invoke("beginShortcutRecording").catch((error: unknown) =>
    log.degraded("[shortcuts] recording not announced", error),
  );
}

function endRecording() {
  setRecordingShortcut(false);
  void invoke("endShortcutRecording").catch((error: unknown) =>
    log.degraded("[shortcuts] recording end not announced", error),
  );
}

function ShortcutField(props: {
  target: BindingTarget;
  label: string;
  shortcut: string | null;
  notice: string | null;
  onSave: (shortcut: string | null) => void;
}) {
  const t = useT();
  const { target } = props;
  return (
    <div className="flex flex-col gap-1">
      <label htmlFor={`shortcut-${target}`} className="truncate text-[13px]">
        {props.label}
      </label>
      <div className="flex items-center gap-1">
        <input
          id={`shortcut-${target}`}
          name={`shortcut-${target}`}
          data-shortcut-recorder={target}
          className={inputClass}
          readOnly
          value={props.shortcut ?? t("settings.shortcutNone")}
          onFocus={beginRecording}
          onBlur={endRecording}
          onKeyDown={(event) => {
            if (event.key === "Tab") return;
            event.preventDefault();
            const shortcut = shortcutOfKeyEvent(event);
            if (shortcut !== null) props.onSave(shortcut);
          }}
        />
        <Button
          variant="quiet"
          className="px-2 py-1 text-xs"
          data-action={`clear-shortcut-${target}`}
          onClick={() => props.onSave(null)}
        >
          {t("settings.shortcutClear")}
        </Button>
      </div>
      {props.notice !== null && (
        <p className="m-0 text-xs text-bad" role="alert" data-field="shortcut-notice">
          {props.notice}
        </p>
      )}
    </div>
  );
}

export function ShortcutsCard() {
  const t = useT();
  const stored = useSetting(shortcutBindingsKey);
  const workflows: UserWorkflow[] = userWorkflowsOf(useSetting(userWorkflowsKey));
  const workflowIds = workflows.map((workflow) => workflow.id);
  const bindings = readShortcutBindings(stored);
  const workflowShortcuts = readWorkflowShortcuts(stored, workflowIds);
  // The refusal as it happened; its words are read in the language shown now.
  const [notice, setNotice] = useState<{
    target: BindingTarget;
    shortcut: string | null;
    takenBy: BindingTarget | null;
  } | null>(null);
  useEffect(() => endRecording, []);
  const nameOf = (target: BindingTarget) =>
    (shortcutActions as readonly string[]).includes(target)
      ? t(actionLabels[target as ShortcutAction])
      : (workflows.find((workflow) => workflow.id === target)?.label ?? target);
  const noticeText = (shortcut: string | null, takenBy: BindingTarget | null) =>
    takenBy !== null
      ? t("settings.shortcutTaken", { shortcut: shortcut ?? "", action: nameOf(takenBy) })
      : t("settings.shortcutInvalid");
  const save = (target: BindingTarget, shortcut: string | null) => {
    const change = changeShortcutBinding(stored, workflowIds, target, shortcut);
    if (!change.ok) {
      setNotice({ target, shortcut, takenBy: change.reason === "taken" ? change.by : null });
      return;
    }
    setNotice(null);
    void settingsStore.set(shortcutBindingsKey, change.stored);
  };
  const field = (target: BindingTarget, shortcut: string | null) => (
    <ShortcutField
      key={target}
      target={target}
      label={nameOf(target)}
      shortcut={shortcut}
      notice={notice?.target === target ? noticeText(notice.shortcut, notice.takenBy) : null}
      onSave={(next) => save(target, next)}
    />
  );
  return (
    <Card label={t("settings.shortcuts")} title={t("settings.shortcuts")} subsection="shortcuts">
      <div className="flex flex-col gap-3" data-settings-card="shortcuts">
        <p className="m-0 text-xs text-muted">{t("settings.shortcutsHint")}</p>
        {shortcutActions.map((action) => field(action, bindings[action]))}
        {workflows.length > 0 && (
          <div className="flex flex-col gap-3 border-t border-line pt-3" data-field="workflow-shortcuts">
            <div>
              <h3 className="m-0 text-[13px] font-semibold">{t("workflows.mine.title")}</h3>
              <p className="m-0 text-xs text-muted">{t("settings.shortcutWorkflowsHint")}</p>
            </div>
            {workflows.map((workflow) => field(workflow.id, workflowShortcuts.get(workflow.id) ?? null))}
          </div>
        )}
      </div>
    </Card>
  );
}
