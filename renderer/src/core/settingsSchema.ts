// The settings the pages read by key: each key's default and the values it
// accepts. A stored value the schema refuses reads as the default, so a
// hand-edited or older file never reaches a form as something it cannot show.
import { useEffect, useState } from "react";
import { settingsStore } from "./stores";

export const colorThemes = ["blue", "violet", "teal", "rose", "amber"] as const;
export const themeModes = ["system", "light", "dark"] as const;
export type ColorTheme = (typeof colorThemes)[number];
export type ThemeMode = (typeof themeModes)[number];

// The window's background may go see-through down to this, never further:
// below it text over a busy desktop stops being readable.
export const minWindowBackgroundOpacity = 0.6;

interface SettingRule<T> {
  readonly fallback: T;
  readonly accepts: (value: unknown) => value is T;
}

const oneOf =
  <T extends string>(values: readonly T[]) =>
  (value: unknown): value is T =>
    typeof value === "string" && (values as readonly string[]).includes(value);
const isBoolean = (value: unknown): value is boolean => typeof value === "boolean";
const isOpacity = (value: unknown): value is number =>
  typeof value === "number" && Number.isFinite(value) && value >= minWindowBackgroundOpacity && value <= 1;
// A language code as the pipeline passes it on ("en", "zh-Hans"); "auto" is no target.
export const isLanguageCode = (value: unknown): value is string =>
  typeof value === "string" && value !== "auto" && /^[a-z]{2,3}(-[A-Za-z0-9]{2,8})*$/.test(value);
const isTextList = (value: unknown): value is string[] =>
  Array.isArray(value) && value.every((entry) => typeof entry === "string");
const wholeBetween =
  (least: number, most: number) =>
  (value: unknown): value is number =>
    typeof value === "number" && Number.isInteger(value) && value >= least && value <= most;

// "unlimited" keeps every entry; "limited" keeps the newest of a count;
// "none" keeps nothing. The workflow history always keeps its runs.
export const historyRetentionPolicies = ["unlimited", "limited", "none"] as const;
export type HistoryRetentionPolicy = (typeof historyRetentionPolicies)[number];
export const workflowHistoryRetentionPolicies = ["unlimited", "limited"] as const;
export type WorkflowHistoryRetentionPolicy = (typeof workflowHistoryRetentionPolicies)[number];
export const maxHistoryEntriesLimit = 100000;
export const maxAutoSaveLengthLimit = 1000;

export const settingsSchema = {
  "app.colorTheme": { fallback: "blue", accepts: oneOf(colorThemes) } as SettingRule<ColorTheme>,
  "app.themeMode": { fallback: "system", accepts: oneOf(themeModes) } as SettingRule<ThemeMode>,
  "app.developerMode": { fallback: false, accepts: isBoolean } as SettingRule<boolean>,
  "app.startHidden": { fallback: false, accepts: isBoolean } as SettingRule<boolean>,
  "app.windowBackgroundOpacity": { fallback: 1, accepts: isOpacity } as SettingRule<number>,
  // A text already in the target language goes to the alternate one.
  "translation.defaultTargetLang": { fallback: "en", accepts: isLanguageCode } as SettingRule<string>,
  "translation.alternateTargetLang": { fallback: "zh", accepts: isLanguageCode } as SettingRule<string>,
  "translation.reuseHistory": { fallback: false, accepts: isBoolean } as SettingRule<boolean>,
  "translation.historyRetention": {
    fallback: "unlimited",
    accepts: oneOf(historyRetentionPolicies),
  } as SettingRule<HistoryRetentionPolicy>,
  "translation.historyMaxEntries": {
    fallback: 1000,
    accepts: wholeBetween(1, maxHistoryEntriesLimit),
  } as SettingRule<number>,
  "ocr.historyRetention": {
    fallback: "unlimited",
    accepts: oneOf(historyRetentionPolicies),
  } as SettingRule<HistoryRetentionPolicy>,
  // Screenshots are read for their text at all; off, a text capture is refused.
  "ocr.enabled": { fallback: true, accepts: isBoolean } as SettingRule<boolean>,
  // A screenshot's recognised text goes to the clipboard by itself.
  "ocr.autoCopy": { fallback: true, accepts: isBoolean } as SettingRule<boolean>,
  // The word under the pointer is first asked of the application through UI Automation.
  "ocr.windowsUiaLookupEnabled": { fallback: false, accepts: isBoolean } as SettingRule<boolean>,
  "ocr.historyMaxEntries": {
    fallback: 100,
    accepts: wholeBetween(1, maxHistoryEntriesLimit),
  } as SettingRule<number>,
  "workflows.historyRetention": {
    fallback: "unlimited",
    accepts: oneOf(workflowHistoryRetentionPolicies),
  } as SettingRule<WorkflowHistoryRetentionPolicy>,
  "workflows.historyMaxEntries": {
    fallback: 1000,
    accepts: wholeBetween(1, maxHistoryEntriesLimit),
  } as SettingRule<number>,
  // Extension ids the lists leave out.
  "extensions.hidden": { fallback: [], accepts: isTextList } as SettingRule<string[]>,
  // Milliseconds between update checks of an installed extension; 0 checks only when asked.
  "extensions.updateInterval": {
    fallback: 86_400_000,
    accepts: wholeBetween(0, Number.MAX_SAFE_INTEGER),
  } as SettingRule<number>,
  // The assets origin whose "extensions/catalog/" holds the community catalogue; empty: none.
  "extensions.catalogOrigin": {
    fallback: "",
    accepts: (value: unknown): value is string => typeof value === "string",
  } as SettingRule<string>,
  "library.autoSaveLookup": { fallback: true, accepts: isBoolean } as SettingRule<boolean>,
  "library.autoSaveTranslate": { fallback: false, accepts: isBoolean } as SettingRule<boolean>,
  "library.autoSaveMaxLength": {
    fallback: 80,
    accepts: wholeBetween(1, maxAutoSaveLengthLimit),
  } as SettingRule<number>,
} as const;

export type SchemaKey = keyof typeof settingsSchema;
export type SettingValue<K extends SchemaKey> = (typeof settingsSchema)[K]["fallback"];

export function settingDefault<K extends SchemaKey>(key: K): SettingValue<K> {
  return settingsSchema[key].fallback as SettingValue<K>;
}

// The stored value when the schema accepts it, else the default.
export function validSetting<K extends SchemaKey>(key: K, stored: unknown): SettingValue<K> {
  const rule = settingsSchema[key] as SettingRule<SettingValue<K>>;
  return rule.accepts(stored) ? stored : rule.fallback;
}

export function readSetting<K extends SchemaKey>(key: K): SettingValue<K> {
  return validSetting(key, settingsStore.isOpen() ? settingsStore.get(key) : undefined);
}

// Writes only what the schema accepts; a refused value is a caller's fault.
export function writeSetting<K extends SchemaKey>(key: K, value: SettingValue<K>): Promise<void> {
  if (!(settingsStore.isOpen() && (settingsSchema[key] as SettingRule<unknown>).accepts(value))) {
    return Promise.reject(new Error(`${key} does not accept ${JSON.stringify(value)}`));
  }
  return settingsStore.set(key, value);
}

// A component's reactive view of one key, valid by the schema.
export function useSchemaSetting<K extends SchemaKey>(key: K): SettingValue<K> {
  const [value, setValue] = useState(() => readSetting(key));
  useEffect(() => {
    setValue(readSetting(key));
    return settingsStore.subscribe(key, (stored) => setValue(validSetting(key, stored)));
  }, [key]);
  return value;
}

export const useDeveloperMode = (): boolean => useSchemaSetting("app.developerMode");
