import { Switch } from "radix-ui";
import { useEffect, useState } from "react";
import { uiLanguageNames, uiLanguages, useT } from "../../core/i18n/textCatalogue";
import { appLanguageKey } from "../../core/i18n/uiLanguageSetting";
import { settingsStore } from "../../core/stores";
import {
  colorThemes,
  minWindowBackgroundOpacity,
  themeModes,
  useDeveloperMode,
  useSchemaSetting,
  type SchemaKey,
  type SettingValue,
} from "../../core/settingsSchema";
import type { TextKey } from "../../core/i18n/en";
import { instantTranslationKeys } from "../../shared/instantTranslationKeys";
import { getObservability, initializeObservability } from "../../observability/observability";
import { Card, PageHeading } from "../../ui/Card";
import { Field, inputClass } from "../../ui/Field";
import { useSubsectionInView } from "../../shared/useSubsectionInView";
import { CapsuleSettings } from "./CapsuleSettings";
import { HistoryKeepingCard } from "./HistoryKeepingCard";
import { saveSetting, SettingSwitch } from "./settingControls";
import { RunModeCard } from "./RunModeCard";
import { ShortcutsCard } from "./ShortcutsCard";
import { TranslationDefaultsCard } from "./TranslationDefaultsCard";
import { DefaultSetsCard } from "./DefaultSetsCard";
import { StorageStatus } from "./StorageStatus";

function useSetting(key: string): unknown {
  const [value, setValue] = useState(() => settingsStore.get(key));
  useEffect(() => settingsStore.subscribe(key, setValue), [key]);
  return value;
}

function useConsent(): [boolean, (enabled: boolean) => void] {
  const [enabled, setEnabled] = useState(() => getObservability()?.consent.enabled ?? false);
  useEffect(() => {
    let stop: (() => void) | undefined;
    void initializeObservability().then((observability) => {
      setEnabled(observability.consent.enabled);
      stop = observability.consent.subscribe(setEnabled);
    });
    return () => stop?.();
  }, []);
  return [enabled, (next) => void getObservability()?.consent.set(next)];
}

// The keys a switch holds: the ones whose value is on or off.
type SwitchKey = { [K in SchemaKey]: SettingValue<K> extends boolean ? K : never }[SchemaKey];

// A card of one on/off setting.
function SwitchCard(props: {
  titleKey: TextKey;
  subsection: string;
  id: string;
  setting: SwitchKey;
  labelKey: TextKey;
  hintKey: TextKey;
}) {
  const t = useT();
  const checked = useSchemaSetting(props.setting);
  return (
    <Card label={t(props.titleKey)} title={t(props.titleKey)} subsection={props.subsection}>
      <SettingSwitch
        id={props.id}
        label={t(props.labelKey)}
        hint={t(props.hintKey)}
        checked={checked}
        onChange={saveSetting(props.setting)}
      />
    </Card>
  );
}

// Screenshot OCR: whether screenshots are read at all, and the text copied by itself.
function OcrCard() {
  const t = useT();
  const enabled = useSchemaSetting("ocr.enabled");
  const autoCopy = useSchemaSetting("ocr.autoCopy");
  return (
    <Card label={t("settings.ocr")} title={t("settings.ocr")} subsection="screenshot-ocr">
      <div className="flex flex-col gap-4">
        <SettingSwitch
          id="ocrEnabled"
          label={t("settings.ocrEnabled")}
          hint={t("settings.ocrEnabledHint")}
          checked={enabled}
          onChange={saveSetting("ocr.enabled")}
        />
        <SettingSwitch
          id="ocrAutoCopy"
          label={t("settings.ocrAutoCopy")}
          hint={t("settings.ocrAutoCopyHint")}
          checked={autoCopy}
          onChange={saveSetting("ocr.autoCopy")}
        />
      </div>
    </Card>
  );
}

// A selection translated as soon as it is made: where it shows and when.
function InstantTranslationCard() {
  const t = useT();
  const enabled = useSetting(instantTranslationKeys.enabled) === true;
  const presentation = useSetting(instantTranslationKeys.presentation) === "mini" ? "mini" : "panel";
  const panelVisibleOnly = useSetting(instantTranslationKeys.panelVisibleOnly) === true;
  const compatibilityCopy = useSetting(instantTranslationKeys.compatibilityCopy) === true;
  const set = (key: string) => (value: unknown) => void settingsStore.set(key, value);
  return (
    <Card label={t("settings.instant")} title={t("settings.instant")} subsection="instant-translation">
      <div className="flex flex-col gap-4">
        <SettingSwitch
          id="selectionInstantEnabled"
          label={t("settings.instantEnabled")}
          hint={t("settings.instantEnabledHint")}
          checked={enabled}
          onChange={set(instantTranslationKeys.enabled)}
        />
        <Field label={t("settings.instantPresentation")}>
          <select
            name="selectionInstantPresentation"
            className={inputClass}
            value={presentation}
            disabled={!enabled}
            onChange={(event) => set(instantTranslationKeys.presentation)(event.target.value)}
          >
            <option value="panel">{t("settings.instantInPanel")}</option>
            <option value="mini">{t("settings.instantInMini")}</option>
          </select>
        </Field>
        {presentation === "panel" && (
          <SettingSwitch
            id="selectionInstantPanelVisibleOnly"
            label={t("settings.instantPanelVisibleOnly")}
            checked={panelVisibleOnly}
            onChange={set(instantTranslationKeys.panelVisibleOnly)}
          />
        )}
        <SettingSwitch
          id="selectionInstantCompatibilityCopy"
          label={t("settings.instantCompatibilityCopy")}
          hint={t("settings.instantCompatibilityCopyHint")}
          checked={compatibilityCopy}
          onChange={set(instantTranslationKeys.compatibilityCopy)}
        />
      </div>
    </Card>
  );
}

// How the windows look: light or dark, the accent colour, and how much of the
// desktop shows through the window's background.
function AppearanceCard() {
  const t = useT();
  const mode = useSchemaSetting("app.themeMode");
  const theme = useSchemaSetting("app.colorTheme");
  const opacity = useSchemaSetting("app.windowBackgroundOpacity");
  const percent = Math.round(opacity * 100);
  return (
    <Card label={t("settings.appearance")} title={t("settings.appearance")}>
      <div className="flex flex-col gap-4">
        <Field label={t("settings.themeMode")}>
          <select
            name="themeMode"
            className={inputClass}
            value={mode}
            onChange={(event) => saveSetting("app.themeMode")(event.target.value as SettingValue<"app.themeMode">)}
          >
            {themeModes.map((value) => (
              <option key={value} value={value}>
                {t(`settings.themeMode.${value}` as TextKey)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t("settings.colorTheme")}>
          <select
            name="colorTheme"
            className={inputClass}
            value={theme}
            onChange={(event) => saveSetting("app.colorTheme")(event.target.value as SettingValue<"app.colorTheme">)}
          >
            {colorThemes.map((value) => (
              <option key={value} value={value}>
                {t(`settings.colorTheme.${value}` as TextKey)}
              </option>
            ))}
          </select>
        </Field>
        <Field label={t("settings.windowOpacity", { percent })}>
          <input
            type="range"
            name="windowBackgroundOpacity"
            min={minWindowBackgroundOpacity * 100}
            max={100}
            step={5}
            value={percent}
            className="w-full accent-accent"
            onChange={(event) => saveSetting("app.windowBackgroundOpacity")(Number(event.target.value) / 100)}
          />
        </Field>
      </div>
    </Card>
  );
}

export default function SettingsView() {
  const t = useT();
  const language = useSetting(appLanguageKey);
  const [consent, setConsent] = useConsent();
  const developerMode = useDeveloperMode();
  const startHidden = useSchemaSetting("app.startHidden");
  useSubsectionInView("settings");
  return (
    <>
      <PageHeading title={t("settings.title")} lead={t("settings.lead")} />
      <div className="grid max-w-[880px] min-w-0 grid-cols-[repeat(auto-fill,minmax(min(280px,100%),1fr))] gap-4">
        <Card label={t("settings.general")} title={t("settings.general")}>
          <div className="flex flex-col gap-4">
            <Field label={t("settings.language")}>
              <select
                name="uiLanguage"
                className={inputClass}
                value={typeof language === "string" ? language : "system"}
                onChange={(event) => void settingsStore.set(appLanguageKey, event.target.value)}
              >
                <option value="system">{t("settings.languageSystem")}</option>
                {uiLanguages.map((code) => (
                  <option key={code} value={code}>
                    {uiLanguageNames[code]}
                  </option>
                ))}
              </select>
            </Field>
            <div className="flex items-start justify-between gap-3">
              <label htmlFor="observability-consent" className="text-[13px]">
                {t("settings.consent")}
                <span className="block text-muted">{t("settings.consentHint")}</span>
              </label>
              <Switch.Root
                id="observability-consent"
                name="observabilityConsent"
                checked={consent}
                onCheckedChange={setConsent}
                className="relative h-5 w-9 shrink-0 cursor-pointer rounded-full border-0 bg-slate-300 data-[state=checked]:bg-accent"
              >
                <Switch.Thumb className="block size-4 translate-x-0.5 rounded-full bg-white shadow transition-transform data-[state=checked]:translate-x-[18px]" />
              </Switch.Root>
            </div>
            <SettingSwitch
              id="startHidden"
              label={t("settings.startHidden")}
              hint={t("settings.startHiddenHint")}
              checked={startHidden}
              onChange={saveSetting("app.startHidden")}
            />
            <SettingSwitch
              id="developerMode"
              label={t("settings.developerMode")}
              hint={t("settings.developerModeHint")}
              checked={developerMode}
              onChange={saveSetting("app.developerMode")}
            />
          </div>
        </Card>
        <AppearanceCard />
        <TranslationDefaultsCard />
        <DefaultSetsCard />
        <InstantTranslationCard />
        {/* Whether screenshots are read and what a reading does by itself; where the word under the pointer is read from. */}
        <OcrCard />
        <SwitchCard
          titleKey="settings.cursorLookup"
          subsection="cursor-lookup"
          id="windowsUiaLookupEnabled"
          setting="ocr.windowsUiaLookupEnabled"
          labelKey="settings.cursorLookupFromApplication"
          hintKey="settings.cursorLookupFromApplicationHint"
        />
        <HistoryKeepingCard />
        <ShortcutsCard />
        <CapsuleSettings />
        <RunModeCard />
        {developerMode && <StorageStatus />}
      </div>
    </>
  );
}
