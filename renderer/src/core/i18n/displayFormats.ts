// Language names and "time ago" texts in the window's language.
import { formatDistanceToNow } from "date-fns";
import { enUS, ja, ko, zhCN, zhTW } from "date-fns/locale";
import { currentUiLanguage, useUiLanguage, type TextKey, type t as translate } from "./textCatalogue";

const dateLocales = { en: enUS, "zh-Hans": zhCN, "zh-Hant": zhTW, ja, ko } as const;

// A language code's name; a code the catalogue does not name (a language the
// detector found) takes the system's name for it in the window's language,
// else reads as itself; none reads as "auto".
export function languageName(t: typeof translate, code: string | null): string {
  if (!code) return t("lang.auto");
  const key = `lang.${code}` as TextKey;
  const name = t(key);
  return name === key ? (systemLanguageName(code) ?? code) : name;
}

function systemLanguageName(code: string): string | undefined {
  try {
    const name = new Intl.DisplayNames([currentUiLanguage()], { type: "language", fallback: "none" }).of(code);
    return name && name !== code ? name : undefined;
  } catch {
    // Not a language tag at all.
    return undefined;
  }
}

export function useTimeAgo(): (at: Date) => string {
  const language = useUiLanguage();
  return (at) => formatDistanceToNow(at, { addSuffix: true, locale: dateLocales[language] });
}

// A byte count in the unit that keeps it short, in the UI language's number format.
export function formatBytes(bytes: number, language: string): string {
  const units = ["byte", "kilobyte", "megabyte", "gigabyte"] as const;
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  return new Intl.NumberFormat(language, {
    style: "unit",
    unit: units[unit],
    unitDisplay: "short",
    maximumFractionDigits: unit === 0 ? 0 : 1,
  }).format(value);
}

// The space between two texts set side by side: none after full-width
// punctuation, which carries its own.
export function textGap(before: string): string {
  return /[\u3000-\u303f\uff01-\uff0f\uff1a-\uff1f]$/u.test(before) ? "" : " ";
}
