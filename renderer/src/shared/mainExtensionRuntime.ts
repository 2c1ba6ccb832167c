// The main window's extension runtime as the pages reach it: the start-up code installs it once
// the client database is open, the pages read it (or learn it is not there yet).
import type { DerivedCache } from "../core/derived_cache/derivedCache";
import { readSetting, settingsSchema, type SchemaKey } from "../core/settingsSchema";
import { settingsStore } from "../core/stores";
import type { BootstrapSummary } from "../extensions/builtin/registration";
import type { ExtensionRuntime } from "../extensions/runtime/extensionRuntime";

export interface MainExtensionRuntime {
  runtime: ExtensionRuntime;
  derivedCache: DerivedCache;
  bootstrap: Promise<BootstrapSummary>;
}

let installed: MainExtensionRuntime | undefined;
// Set by the main window before its first mount: its runtime starts after it.
let expected = false;
const waiting: Array<(value: MainExtensionRuntime | undefined) => void> = [];

export function getMainExtensionRuntime(): MainExtensionRuntime | undefined {
  return installed;
}

export function installMainExtensionRuntime(value: MainExtensionRuntime): void {
  installed = value;
  for (const resolve of waiting.splice(0)) resolve(value);
}

export function expectMainExtensionRuntime(): void {
  expected = true;
}

// The runtime could not start: whoever waits for it learns there is none.
export function abandonMainExtensionRuntime(): void {
  expected = false;
  for (const resolve of waiting.splice(0)) resolve(installed);
}

// The runtime once it is installed; at once (undefined) in a window where none is coming.
export function whenMainExtensionRuntime(): Promise<MainExtensionRuntime | undefined> {
  if (installed || !expected) return Promise.resolve(installed);
  return new Promise((resolve) => waiting.push(resolve));
}

// The translation settings the runtime and the pipeline read: a key of the
// schema with its default (the settings store keeps only changes), any other
// as stored.
export function readTranslationSetting(key: string): unknown {
  return key in settingsSchema ? readSetting(key as SchemaKey) : settingsStore.get(key);
}
