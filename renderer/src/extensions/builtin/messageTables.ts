// The built-ins' manifests and message tables, apart from their scripts: a
// page that only names a built-in service loads no script body.
export const manifestFiles = import.meta.glob("./*/manifest.json", { eager: true, import: "default" });
export const localeFiles = import.meta.glob("./*/locales/*.json", { eager: true, import: "default" });

export function folderOf(path: string): string {
  return path.split("/")[1] ?? "";
}

// One folder's tables by locale ("./<folder>/locales/<locale>.json").
export function localeTablesOf(
  folder: string,
  locales: Record<string, unknown>,
): Record<string, Record<string, string>> {
  const translations: Record<string, Record<string, string>> = {};
  for (const [path, table] of Object.entries(locales)) {
    if (folderOf(path) !== folder) continue;
    const locale = path.slice(path.lastIndexOf("/") + 1).replace(/\.json$/, "");
    translations[locale] = table as Record<string, string>;
  }
  return translations;
}

// Message table for a UI language: the exact table, else its base language,
// over English so that a key the table lacks still reads as text.
export function builtinTranslations(
  extension: { translations: Record<string, Record<string, string>> },
  locale: string,
): Record<string, string> {
  const tables = extension.translations;
  const english = tables.en ?? {};
  const base = locale.split("-")[0];
  const chosen =
    tables[locale] ??
    (base === "zh" ? tables[/hant|tw|hk|mo/i.test(locale) ? "zh-Hant" : "zh-Hans"] : tables[base]) ??
    {};
  return { ...english, ...chosen };
}
