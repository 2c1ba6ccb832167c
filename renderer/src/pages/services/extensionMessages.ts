import { currentUiLanguage } from "../../core/i18n/textCatalogue";
import {
  builtinTranslations,
  folderOf,
  localeFiles,
  localeTablesOf,
  manifestFiles,
} from "../../extensions/builtin/messageTables";
import { builtinExtensionId } from "../../extensions/model/ids";

// Each built-in's folder by extension id: a folder is a built-in when its
// manifest names it, as the registry has it.
let folders: ReadonlyMap<string, string> | undefined;

function builtinFolders(): ReadonlyMap<string, string> {
  folders ??= new Map(
    Object.entries(manifestFiles).flatMap(([path, manifest]): [string, string][] => {
      const folder = folderOf(path);
      return (manifest as { id?: unknown }).id === folder ? [[builtinExtensionId(folder), folder]] : [];
    }),
  );
  return folders;
}

// A built-in extension's message table in the interface language; other
// extensions have none. It reads the tables alone, not the registry, so that
// the pages that only name services load neither the scripts of the
// built-ins nor the settings form's editor.
// The bundled tables never change while the page runs, and a run names its
// services several times: each table is composed once per language.
const composed = new Map<string, Record<string, string>>();

export function extensionMessages(extensionId: string, language: string = currentUiLanguage()): Record<string, string> {
  const folder = builtinFolders().get(extensionId);
  if (folder === undefined) return {};
  const key = `${folder}\n${language}`;
  let table = composed.get(key);
  if (!table) {
    table = builtinTranslations({ translations: localeTablesOf(folder, localeFiles) }, language);
    composed.set(key, table);
  }
  return table;
}
