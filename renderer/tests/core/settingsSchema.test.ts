import { describe, expect, it } from "vitest";
import {
  minWindowBackgroundOpacity,
  settingDefault,
  settingsSchema,
  validSetting,
  type SchemaKey,
} from "../../src/core/settingsSchema";

describe("settings schema", () => {
  it("gives every key a default it accepts itself", () => {
    for (const key of Object.keys(settingsSchema) as SchemaKey[]) {
      expect(validSetting(key, settingDefault(key)), key).toEqual(settingDefault(key));
    }
  });

  interface Case {
    key: SchemaKey;
    stored: unknown;
    reads: unknown;
  }
  const cases: Case[] = [
    { key: "app.colorTheme", stored: undefined, reads: "blue" },
    { key: "app.colorTheme", stored: "teal", reads: "teal" },
    { key: "app.colorTheme", stored: "TEAL", reads: "blue" },
    { key: "app.colorTheme", stored: 3, reads: "blue" },
    { key: "app.themeMode", stored: undefined, reads: "system" },
    { key: "app.themeMode", stored: "dark", reads: "dark" },
    { key: "app.themeMode", stored: "night", reads: "system" },
    { key: "app.developerMode", stored: undefined, reads: false },
    { key: "app.developerMode", stored: true, reads: true },
    { key: "app.developerMode", stored: "true", reads: false },
    { key: "app.developerMode", stored: 1, reads: false },
    { key: "app.startHidden", stored: undefined, reads: false },
    { key: "app.startHidden", stored: true, reads: true },
    { key: "app.startHidden", stored: null, reads: false },
    { key: "app.windowBackgroundOpacity", stored: undefined, reads: 1 },
    { key: "app.windowBackgroundOpacity", stored: 0.8, reads: 0.8 },
    { key: "app.windowBackgroundOpacity", stored: minWindowBackgroundOpacity, reads: minWindowBackgroundOpacity },
    { key: "app.windowBackgroundOpacity", stored: 0.1, reads: 1 },
    { key: "app.windowBackgroundOpacity", stored: 1.5, reads: 1 },
    { key: "app.windowBackgroundOpacity", stored: Number.NaN, reads: 1 },
    { key: "app.windowBackgroundOpacity", stored: "0.8", reads: 1 },
    { key: "translation.defaultTargetLang", stored: undefined, reads: "en" },
    { key: "translation.defaultTargetLang", stored: "ja", reads: "ja" },
    { key: "translation.defaultTargetLang", stored: "zh-Hans", reads: "zh-Hans" },
    { key: "translation.defaultTargetLang", stored: "auto", reads: "en" },
    { key: "translation.defaultTargetLang", stored: "", reads: "en" },
    { key: "translation.defaultTargetLang", stored: "English", reads: "en" },
    { key: "translation.alternateTargetLang", stored: undefined, reads: "zh" },
    { key: "translation.alternateTargetLang", stored: 7, reads: "zh" },
    { key: "translation.reuseHistory", stored: undefined, reads: false },
    { key: "translation.reuseHistory", stored: true, reads: true },
    { key: "translation.historyRetention", stored: undefined, reads: "unlimited" },
    { key: "translation.historyRetention", stored: "limited", reads: "limited" },
    { key: "translation.historyRetention", stored: "none", reads: "none" },
    { key: "translation.historyRetention", stored: "forever", reads: "unlimited" },
    { key: "translation.historyMaxEntries", stored: undefined, reads: 1000 },
    { key: "translation.historyMaxEntries", stored: 1, reads: 1 },
    { key: "translation.historyMaxEntries", stored: 0, reads: 1000 },
    { key: "translation.historyMaxEntries", stored: 2.5, reads: 1000 },
    { key: "translation.historyMaxEntries", stored: 100001, reads: 1000 },
    { key: "ocr.historyRetention", stored: undefined, reads: "unlimited" },
    { key: "ocr.historyRetention", stored: "limited", reads: "limited" },
    { key: "ocr.historyRetention", stored: "none", reads: "none" },
    { key: "ocr.historyMaxEntries", stored: undefined, reads: 100 },
    { key: "ocr.historyMaxEntries", stored: 25, reads: 25 },
    { key: "ocr.historyMaxEntries", stored: -3, reads: 100 },
    { key: "workflows.historyRetention", stored: "limited", reads: "limited" },
    // The workflow history has no "keep nothing".
    { key: "workflows.historyRetention", stored: "none", reads: "unlimited" },
    { key: "workflows.historyRetention", stored: 1, reads: "unlimited" },
    { key: "workflows.historyMaxEntries", stored: undefined, reads: 1000 },
    { key: "workflows.historyMaxEntries", stored: 7, reads: 7 },
    { key: "workflows.historyMaxEntries", stored: "7", reads: 1000 },
    { key: "library.autoSaveLookup", stored: undefined, reads: true },
    { key: "library.autoSaveLookup", stored: false, reads: false },
    { key: "library.autoSaveTranslate", stored: undefined, reads: false },
    { key: "library.autoSaveMaxLength", stored: undefined, reads: 80 },
    { key: "library.autoSaveMaxLength", stored: 200, reads: 200 },
    { key: "library.autoSaveMaxLength", stored: "200", reads: 80 },
  ];
  it.each(cases)("$key stored as $stored reads as $reads", ({ key, stored, reads }) => {
    expect(validSetting(key, stored)).toEqual(reads);
  });
});
