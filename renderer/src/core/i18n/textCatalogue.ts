// The text catalogue: one language at a time, chosen by the setting
// `app.language` ("system" or absent follows the system's UI language).
// English is always loaded; another language loads when first chosen.
import { useSyncExternalStore } from "react";
import { en, type Catalogue, type TextKey } from "./en";

export type UiLanguage = "en" | "zh-Hans" | "zh-Hant" | "ja" | "ko";
export const uiLanguages: readonly UiLanguage[] = ["en", "zh-Hans", "zh-Hant", "ja", "ko"];
export const uiLanguageNames: Readonly<Record<UiLanguage, string>> = {
  en: "English",
  "zh-Hans": "简体中文",
  "zh-Hant": "繁體中文",
  ja: "日本語",
  ko: "한국어",
};

const loaders: Readonly<Record<Exclude<UiLanguage, "en">, () => Promise<Catalogue>>> = {
  "zh-Hans": () => import("./zh-Hans").then((m) => m.zhHans),
  "zh-Hant": () => import("./zh-Hant").then((m) => m.zhHant),
  ja: () => import("./ja").then((m) => m.ja),
  ko: () => import("./ko").then((m) => m.ko),
};

// A BCP 47 tag (the setting or the system's) to the closest catalogue.
export function resolveUiLanguage(tag: string | null | undefined): UiLanguage {
  const text = (tag ?? "").trim().toLowerCase().replace(/_/g, "-");
  if (text.startsWith("zh")) {
    return /-(hant|tw|hk|mo)\b/.test(text) ? "zh-Hant" : "zh-Hans";
  }
  if (text.startsWith("ja")) return "ja";
  if (text.startsWith("ko")) return "ko";
  return "en";
}

export function languageOfSetting(setting: unknown, systemLanguages: readonly string[]): UiLanguage {
  if (typeof setting === "string" && setting !== "" && setting !== "system") return resolveUiLanguage(setting);
  return resolveUiLanguage(systemLanguages[0]);
}

export type TranslateParams = Readonly<Record<string, string | number>>;

let current: UiLanguage = "en";
let catalogue: Catalogue = en;
const listeners = new Set<() => void>();

function format(text: string, params?: TranslateParams): string {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => (name in params ? String(params[name]) : whole));
}

export function t(key: TextKey, params?: TranslateParams): string {
  return format(catalogue[key] ?? en[key] ?? key, params);
}

// For keys that come from data (notice keys, action names): unknown keys read as themselves.
export function tKey(key: string, params?: TranslateParams): string {
  const known = key in en ? (key as TextKey) : undefined;
  return known ? t(known, params) : format(key, params);
}

export const currentUiLanguage = () => current;

export function hasText(key: string): key is TextKey {
  return key in en;
}

let switching: Promise<void> = Promise.resolve();

export function setUiLanguage(language: UiLanguage): Promise<void> {
  switching = switching.then(async () => {
    if (language === current) return;
    const next = language === "en" ? en : await loaders[language]();
    current = language;
    catalogue = next;
    if (typeof document !== "undefined") document.documentElement.lang = language;
    for (const listener of [...listeners]) {
      try {
        listener();
      } catch {
        // A listener's failure does not stop the others.
      }
    }
  });
  return switching;
}

export function onUiLanguageChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// Components re-render when the language changes.
export function useUiLanguage(): UiLanguage {
  return useSyncExternalStore(onUiLanguageChange, currentUiLanguage, currentUiLanguage);
}

export function useT(): typeof t {
  useUiLanguage();
  return t;
}

export function systemUiLanguages(): readonly string[] {
  if (typeof navigator === "undefined") return [];
  return navigator.languages?.length ? navigator.languages : [navigator.language];
}

export type { TextKey };
