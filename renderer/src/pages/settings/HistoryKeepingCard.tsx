import { useEffect, useState } from "react";
import type { TextKey } from "../../core/i18n/en";
import { useT } from "../../core/i18n/textCatalogue";
import {
  historyRetentionPolicies,
  maxAutoSaveLengthLimit,
  maxHistoryEntriesLimit,
  useSchemaSetting,
  workflowHistoryRetentionPolicies,
  type HistoryRetentionPolicy,
} from "../../core/settingsSchema";
import { Card } from "../../ui/Card";
import { Field, inputClass } from "../../ui/Field";
import { refusesWholeNumber, saveSetting, savedWholeNumber, SettingSwitch } from "./settingControls";

// A number field that saves each whole number in range as it is typed and
// shows what is stored again once it loses the focus; a value it refused is
// named under it until the next edit.
function WholeNumberField(props: {
  name: string;
  label: string;
  value: number;
  most: number;
  disabled?: boolean;
  onSave: (value: number) => void;
}) {
  const t = useT();
  const [text, setText] = useState(String(props.value));
  const [refused, setRefused] = useState(false);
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
        aria-invalid={refused ? true : undefined}
        onChange={(event) => {
          setText(event.target.value);
          setRefused(refusesWholeNumber(event.target.value, 1, props.most, false));
          const value = savedWholeNumber(event.target.value, 1, props.most);
          if (value !== null && value !== props.value) props.onSave(value);
        }}
        onBlur={(event) => {
          setRefused(refusesWholeNumber(event.currentTarget.value, 1, props.most, true));
          setText(String(props.value));
        }}
      />
      {refused && (
        <span className="text-xs text-bad" role="alert" data-field={`${props.name}-refused`}>
          {t("settings.wholeNumberRefused", { least: 1, most: props.most })}
        </span>
      )}
    </Field>
  );
}

type RetentionKey = "translation.historyRetention" | "ocr.historyRetention" | "workflows.historyRetention";
type MaxEntriesKey = "translation.historyMaxEntries" | "ocr.historyMaxEntries" | "workflows.historyMaxEntries";

interface RetentionKind {
  readonly name: string;
  readonly retentionKey: RetentionKey;
  readonly maxEntriesKey: MaxEntriesKey;
  readonly label: TextKey;
  readonly policies: readonly HistoryRetentionPolicy[];
  readonly keepAll: TextKey;
  readonly keepLatest: TextKey;
  readonly keepNone?: TextKey;
  readonly maxEntries: TextKey;
}

const retentionKinds: readonly RetentionKind[] = [
  {
    name: "history",
    retentionKey: "translation.historyRetention",
    maxEntriesKey: "translation.historyMaxEntries",
    label: "settings.historyRetention",
    policies: historyRetentionPolicies,
    keepAll: "settings.historyKeepAll",
    keepLatest: "settings.historyKeepLatest",
    keepNone: "settings.historyKeepNone",
    maxEntries: "settings.historyMaxEntries",
  },
  {
    name: "ocrHistory",
    retentionKey: "ocr.historyRetention",
    maxEntriesKey: "ocr.historyMaxEntries",
    label: "settings.ocrHistoryRetention",
    policies: historyRetentionPolicies,
    keepAll: "settings.ocrHistoryKeepAll",
    keepLatest: "settings.ocrHistoryKeepLatest",
    keepNone: "settings.ocrHistoryKeepNone",
    maxEntries: "settings.ocrHistoryMaxEntries",
  },
  {
    name: "workflowHistory",
    retentionKey: "workflows.historyRetention",
    maxEntriesKey: "workflows.historyMaxEntries",
    label: "settings.workflowHistoryRetention",
    policies: workflowHistoryRetentionPolicies,
    keepAll: "settings.workflowHistoryKeepAll",
    keepLatest: "settings.workflowHistoryKeepLatest",
    maxEntries: "settings.workflowHistoryMaxEntries",
  },
];

const policyText = (kind: RetentionKind, policy: HistoryRetentionPolicy): TextKey =>
  policy === "unlimited" ? kind.keepAll : policy === "limited" ? kind.keepLatest : (kind.keepNone ?? kind.keepAll);

// One history's keeping: everything, the newest of a count asked only then,
// or (where offered) nothing.
function RetentionFields({ kind }: { kind: RetentionKind }) {
  const t = useT();
  const retention = useSchemaSetting(kind.retentionKey);
  const maxEntries = useSchemaSetting(kind.maxEntriesKey);
  return (
    <>
      <Field label={t(kind.label)}>
        <select
          name={`${kind.name}Retention`}
          className={inputClass}
          value={retention}
          onChange={(event) => saveSetting(kind.retentionKey)(event.target.value as HistoryRetentionPolicy)}
        >
          {kind.policies.map((policy) => (
            <option key={policy} value={policy}>
              {t(policyText(kind, policy))}
            </option>
          ))}
        </select>
      </Field>
      {retention === "limited" && (
        <WholeNumberField
          name={`${kind.name}MaxEntries`}
          label={t(kind.maxEntries)}
          value={maxEntries}
          most={maxHistoryEntriesLimit}
          onSave={saveSetting(kind.maxEntriesKey)}
        />
      )}
    </>
  );
}

// What the histories keep, and which translations go to the vocabulary library by themselves.
export function HistoryKeepingCard() {
  const t = useT();
  const autoSaveLookup = useSchemaSetting("library.autoSaveLookup");
  const autoSaveTranslate = useSchemaSetting("library.autoSaveTranslate");
  const autoSaveMaxLength = useSchemaSetting("library.autoSaveMaxLength");
  return (
    <Card label={t("settings.history")} title={t("settings.history")} subsection="history-keeping">
      <div className="flex flex-col gap-4">
        {retentionKinds.map((kind) => (
          <RetentionFields key={kind.name} kind={kind} />
        ))}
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
