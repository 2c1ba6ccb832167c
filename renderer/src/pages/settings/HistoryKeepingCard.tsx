import { useEffect, useState } from "react";
import { useT } from "../../core/i18n/textCatalogue";
import {
  historyRetentionPolicies,
  maxAutoSaveLengthLimit,
  maxHistoryEntriesLimit,
  useSchemaSetting,
  type HistoryRetentionPolicy,
} from "../../core/settingsSchema";
import { Card } from "../../ui/Card";
import { Field, inputClass } from "../../ui/Field";
import { saveSetting, savedWholeNumber, SettingSwitch } from "./settingControls";

// A number field that saves each whole number in range as it is typed and
// shows what is stored again once it loses the focus.
function WholeNumberField(props: {
  name: string;
  label: string;
  value: number;
  most: number;
  disabled?: boolean;
  onSave: (value: number) => void;
}) {
  const [text, setText] = useState(String(props.value));
  useEffect(() => setText(String(props.value)), [props.value]);
  return (
    <Field label={props.label}>
      <input
        type="number"
        name={props.name}
        min={1}
        max={props.most}
        step={1}
        className={inputClass}
        value={text}
        disabled={props.disabled}
        onChange={(event) => {
          setText(event.target.value);
          const value = savedWholeNumber(event.target.value, 1, props.most);
          if (value !== null && value !== props.value) props.onSave(value);
        }}
        onBlur={() => setText(String(props.value))}
      />
    </Field>
  );
}

// What the history keeps, and which translations go to the vocabulary library by themselves.
export function HistoryKeepingCard() {
  const t = useT();
  const retention = useSchemaSetting("translation.historyRetention");
  const maxEntries = useSchemaSetting("translation.historyMaxEntries");
  const autoSaveLookup = useSchemaSetting("library.autoSaveLookup");
  const autoSaveTranslate = useSchemaSetting("library.autoSaveTranslate");
  const autoSaveMaxLength = useSchemaSetting("library.autoSaveMaxLength");
  return (
    <Card label={t("settings.history")} title={t("settings.history")} subsection="history-keeping">
      <div className="flex flex-col gap-4">
        <Field label={t("settings.historyRetention")}>
          <select
            name="historyRetention"
            className={inputClass}
            value={retention}
            onChange={(event) =>
              saveSetting("translation.historyRetention")(event.target.value as HistoryRetentionPolicy)
            }
          >
            {historyRetentionPolicies.map((policy) => (
              <option key={policy} value={policy}>
                {t(policy === "unlimited" ? "settings.historyKeepAll" : "settings.historyKeepLatest")}
              </option>
            ))}
          </select>
        </Field>
        {retention === "limited" && (
          <WholeNumberField
            name="historyMaxEntries"
            label={t("settings.historyMaxEntries")}
            value={maxEntries}
            most={maxHistoryEntriesLimit}
            onSave={saveSetting("translation.historyMaxEntries")}
          />
        )}
        <SettingSwitch
          id="autoSaveLookup"
          label={t("settings.autoSaveLookup")}
          checked={autoSaveLookup}
          onChange={saveSetting("library.autoSaveLookup")}
        />
        <SettingSwitch
          id="autoSaveTranslate"
          label={t("settings.autoSaveTranslate")}
          checked={autoSaveTranslate}
          onChange={saveSetting("library.autoSaveTranslate")}
        />
        <WholeNumberField
          name="autoSaveMaxLength"
          label={t("settings.autoSaveMaxLength")}
          value={autoSaveMaxLength}
          most={maxAutoSaveLengthLimit}
          disabled={!autoSaveLookup && !autoSaveTranslate}
          onSave={saveSetting("library.autoSaveMaxLength")}
        />
      </div>
    </Card>
  );
}
