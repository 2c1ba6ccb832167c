// The user's global shortcuts: each action with its shortcut, changed by
// pressing the new keys in its field; a shortcut another action already has
// is refused with the name of that action.
import { useEffect, useState } from "react";
import { invoke } from "../../core/bridge";
import { useT } from "../../core/i18n/textCatalogue";
import type { TextKey } from "../../core/i18n/en";
import { log } from "../../core/log";
import { settingsStore } from "../../core/stores";
import {
  changeShortcutBinding,
  readShortcutBindings,
  shortcutActions,
  shortcutBindingsKey,
  shortcutOfKeyEvent,
  type ShortcutAction,
} from "../../shared/shortcutBindings";
import { setRecordingShortcut } from "../../shared/shortcutRecording";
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

function useBindings() {
  const [stored, setStored] = useState(() => settingsStore.get<unknown>(shortcutBindingsKey));
  useEffect(() => settingsStore.subscribe(shortcutBindingsKey, setStored), []);
  return readShortcutBindings(stored);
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

export function ShortcutsCard() {
  const t = useT();
  const bindings = useBindings();
  const [notice, setNotice] = useState<{ action: ShortcutAction; text: string } | null>(null);
  useEffect(() => endRecording, []);
  const save = (action: ShortcutAction, shortcut: string | null) => {
    const change = changeShortcutBinding(bindings, action, shortcut);
    if (!change.ok) {
      setNotice({
        action,
        text:
          change.reason === "taken"
            ? t("settings.shortcutTaken", { shortcut: shortcut ?? "", action: t(actionLabels[change.by]) })
            : t("settings.shortcutInvalid"),
      });
      return;
    }
    setNotice(null);
    void settingsStore.set(shortcutBindingsKey, change.bindings);
  };
  return (
    <Card label={t("settings.shortcuts")} title={t("settings.shortcuts")} subsection="shortcuts">
      <div className="flex flex-col gap-3" data-settings-card="shortcuts">
        <p className="m-0 text-xs text-muted">{t("settings.shortcutsHint")}</p>
        {shortcutActions.map((action) => (
          <div key={action} className="flex flex-col gap-1">
            <label htmlFor={`shortcut-${action}`} className="text-[13px]">
              {t(actionLabels[action])}
            </label>
            <div className="flex items-center gap-1">
              <input
                id={`shortcut-${action}`}
                name={`shortcut-${action}`}
                data-shortcut-recorder={action}
                className={inputClass}
                readOnly
                value={bindings[action] ?? t("settings.shortcutNone")}
                onFocus={beginRecording}
                onBlur={endRecording}
                onKeyDown={(event) => {
                  if (event.key === "Tab") return;
                  event.preventDefault();
                  const shortcut = shortcutOfKeyEvent(event);
                  if (shortcut !== null) save(action, shortcut);
                }}
              />
              <Button
                variant="quiet"
                className="px-2 py-1 text-xs"
                data-action={`clear-shortcut-${action}`}
                onClick={() => save(action, null)}
              >
                {t("settings.shortcutClear")}
              </Button>
            </div>
            {notice?.action === action && (
              <p className="m-0 text-xs text-bad" role="alert" data-field="shortcut-notice">
                {notice.text}
              </p>
            )}
          </div>
        ))}
      </div>
    </Card>
  );
}
