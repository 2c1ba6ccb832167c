import { useSyncExternalStore } from "react";
import { currentUiLanguage, useUiLanguage } from "../../core/i18n/textCatalogue";
import {
  builtinTranslations,
  folderOf,
  localeFiles,
  localeTablesOf,
  manifestFiles,
} from "../../extensions/builtin/messageTables";
import { builtinExtensionId } from "../../extensions/model/ids";
import {
  installedTranslations,
  installedTranslationsRevision,
  onInstalledTranslationsChange,
} from "../../extensions/model/installedMessages";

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

// An extension's message table in the interface language: a built-in's from
// its bundled tables, an installed extension's as its package's tables were
// last read (they are read again after a switch of the language). It reads
// the tables alone, not the registry, so that the pages that only name
// services load neither the scripts of the built-ins nor the settings form's
// editor.
// The bundled tables never change while the page runs, and a run names its
// services several times: each table is composed once per language.
const composed = new Map<string, Record<string, string>>();

export function extensionMessages(extensionId: string, language: string = currentUiLanguage()): Record<string, string> {
  const folder = builtinFolders().get(extensionId);
  if (folder === undefined) return installedTranslations(extensionId) ?? {};
  const key = `${folder}\n${language}`;
  let table = composed.get(key);
  if (!table) {
    table = builtinTranslations({ translations: localeTablesOf(folder, localeFiles) }, language);
    composed.set(key, table);
  }
  return table;
}

// What a page's extension texts follow: the interface language, and the
// installed extensions' tables read again in it.
export function useExtensionTextsRevision(): string {
  const language = useUiLanguage();
  const revision = useSyncExternalStore(
    onInstalledTranslationsChange,
    installedTranslationsRevision,
    installedTranslationsRevision,
  );
  return `${language}\n${revision}`;
}
