// The main window's extension runtime as the pages reach it: the start-up code installs it once
// the client database is open, the pages read it (or learn it is not there yet).
import type { DerivedCache } from "../core/derived_cache/derivedCache";
import { settingsStore } from "../core/stores";
import type { BootstrapSummary } from "../extensions/builtin/registration";
import type { ExtensionRuntime } from "../extensions/runtime/extensionRuntime";

export interface MainExtensionRuntime {
  runtime: ExtensionRuntime;
  derivedCache: DerivedCache;
  bootstrap: Promise<BootstrapSummary>;
}

let installed: MainExtensionRuntime | undefined;

export function getMainExtensionRuntime(): MainExtensionRuntime | undefined {
  return installed;
}

export function installMainExtensionRuntime(value: MainExtensionRuntime): void {
  installed = value;
}

// The translation settings the runtime and the pipeline read, with the
// values a fresh profile starts from (the settings store keeps only changes).
const translationSettingDefaults: Readonly<Record<string, unknown>> = {
  "translation.defaultTargetLang": "en",
  "translation.alternateTargetLang": "en",
};

export function readTranslationSetting(key: string): unknown {
  return settingsStore.get(key) ?? translationSettingDefaults[key];
}
