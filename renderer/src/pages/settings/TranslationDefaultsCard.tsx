import { useT } from "../../core/i18n/textCatalogue";
import type { TextKey } from "../../core/i18n/en";
import { useSchemaSetting } from "../../core/settingsSchema";
import { translateLanguages } from "../../translation/languageCodes";
import { Card } from "../../ui/Card";
import { Field, inputClass } from "../../ui/Field";
import { saveSetting, SettingSwitch } from "./settingControls";

function TargetSelect(props: { name: string; label: string; value: string; onChange: (code: string) => void }) {
  const t = useT();
  return (
    <Field label={props.label}>
      <select
        name={props.name}
        className={inputClass}
        value={props.value}
        onChange={(event) => props.onChange(event.target.value)}
      >
        {translateLanguages.map((code) => (
          <option key={code} value={code}>
            {t(`lang.${code}` as TextKey)}
          </option>
        ))}
      </select>
    </Field>
  );
}

// Where a translation goes when nobody says: the target language, the one a
// text already in it goes to instead, and whether a repeat is answered from history.
export function TranslationDefaultsCard() {
  const t = useT();
  const target = useSchemaSetting("translation.defaultTargetLang");
  const alternate = useSchemaSetting("translation.alternateTargetLang");
  const reuseHistory = useSchemaSetting("translation.reuseHistory");
  return (
    <Card label={t("settings.translation")} title={t("settings.translation")} subsection="translation-defaults">
      <div className="flex flex-col gap-4">
        <TargetSelect
          name="defaultTargetLang"
          label={t("settings.defaultTargetLang")}
          value={target}
          onChange={saveSetting("translation.defaultTargetLang")}
        />
        <TargetSelect
          name="alternateTargetLang"
          label={t("settings.alternateTargetLang")}
          value={alternate}
          onChange={saveSetting("translation.alternateTargetLang")}
        />
        <p className="m-0 -mt-2 text-[13px] text-muted">{t("settings.alternateTargetLangHint")}</p>
        <SettingSwitch
          id="reuseHistory"
          label={t("settings.reuseHistory")}
          hint={t("settings.reuseHistoryHint")}
          checked={reuseHistory}
          onChange={saveSetting("translation.reuseHistory")}
        />
      </div>
    </Card>
  );
}
