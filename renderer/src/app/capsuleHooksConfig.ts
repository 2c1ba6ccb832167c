import { invoke } from "../core/bridge";
import { log } from "../core/log";
import { settingsStore } from "../core/stores";

// The capsule settings ("capsule.config" in the settings store) as the native
// hooks read them. The native side reads the same settings by the same rules
// when its hooks start; the page sends them again, and after every change.
export const capsuleConfigKey = "capsule.config";

type FilterEntry = { platform: string; kind: string; value: string; label: string };
type FilterConfig = { version: 2; blacklist: FilterEntry[]; whitelist: FilterEntry[] };

export type CapsuleHooksConfig = {
  enabled: boolean;
  trigger_actions: Array<"copy" | "cut" | "selectAll">;
  mouse_double_click_enabled: boolean;
  drag_select_enabled: boolean;
  mouse_triple_click_enabled: boolean;
  shift_click_select_enabled: boolean;
  long_press_enabled: boolean;
  text_selection_enabled: boolean;
  app_filter: FilterConfig;
};

const platforms = new Set(["win32", "darwin", "linux"]);
const kinds = new Set(["executable-name", "bundle-id", "designated-requirement", "executable-path"]);

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function flag(settings: Record<string, unknown>, key: string, fallback: boolean): boolean {
  const value = settings[key];
  return typeof value === "boolean" ? value : fallback;
}

function entryOf(value: unknown): FilterEntry | undefined {
  const fields = Array.isArray(value)
    ? value.length === 4
      ? { platform: value[0], kind: value[1], value: value[2], label: value[3] }
      : undefined
    : isRecord(value)
      ? value
      : undefined;
  if (!fields) return undefined;
  const { platform, kind, value: text, label } = fields;
  if (typeof platform !== "string" || !platforms.has(platform)) return undefined;
  if (typeof kind !== "string" || !kinds.has(kind)) return undefined;
  if (typeof text !== "string" || typeof label !== "string") return undefined;
  return { platform, kind, value: text, label };
}

function entriesOf(value: unknown): FilterEntry[] | undefined {
  if (!Array.isArray(value)) return undefined;
  const entries = value.map(entryOf);
  return entries.every((entry) => entry !== undefined) ? (entries as FilterEntry[]) : undefined;
}

// The older settings held plain executable names.
function legacyEntries(value: unknown): FilterEntry[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter((item): item is string => typeof item === "string")
    .map((item) => item.trim())
    .filter((item) => item !== "")
    .map((item) => ({ platform: "win32", kind: "executable-name", value: item, label: item }));
}

function filterOf(settings: Record<string, unknown>): FilterConfig {
  const stored = settings.appFilter;
  if (isRecord(stored) && stored.version === 2) {
    const blacklist = entriesOf(stored.blacklist);
    const whitelist = entriesOf(stored.whitelist);
    if (blacklist && whitelist) return { version: 2, blacklist, whitelist };
  }
  return { version: 2, blacklist: legacyEntries(settings.blacklist), whitelist: legacyEntries(settings.whitelist) };
}

// A setting that is absent or of the wrong type takes its default.
export function capsuleHooksConfigFromSettings(value: unknown): CapsuleHooksConfig {
  const settings = isRecord(value) ? value : {};
  const presets = isRecord(settings.presetTriggers) ? settings.presetTriggers : {};
  const actions = (["copy", "cut", "selectAll"] as const).filter((action) => presets[action] === true);
  return {
    enabled: flag(settings, "enabled", true),
    trigger_actions: actions,
    mouse_double_click_enabled: flag(settings, "mouseDoubleClickEnabled", true),
    drag_select_enabled: flag(settings, "dragSelectEnabled", true),
    mouse_triple_click_enabled: flag(settings, "mouseTripleClickEnabled", true),
    shift_click_select_enabled: flag(settings, "shiftClickSelectEnabled", true),
    long_press_enabled: flag(settings, "longPressEnabled", true),
    text_selection_enabled: flag(settings, "textSelectionEnabled", false),
    app_filter: filterOf(settings),
  };
}

export type CapsuleHooksConfigHost = {
  read: () => unknown;
  subscribe: (listener: () => void) => void;
  send: (config: CapsuleHooksConfig) => Promise<unknown>;
  degraded: (line: string, error: unknown) => void;
};

// Sends the stored settings now and again after every change of them.
export async function installCapsuleHooksConfig(host: CapsuleHooksConfigHost): Promise<void> {
  const apply = () =>
    host
      .send(capsuleHooksConfigFromSettings(host.read()))
      .catch((error: unknown) => host.degraded("[capsule] hooks configuration not applied", error));
  host.subscribe(() => void apply());
  await apply();
}

export function installMainCapsuleHooksConfig(): Promise<void> {
  return installCapsuleHooksConfig({
    read: () => settingsStore.get<unknown>(capsuleConfigKey),
    subscribe: (listener) => void settingsStore.subscribe(capsuleConfigKey, listener),
    send: (config) => invoke("setCapsuleHooksConfig", { config }),
    degraded: (line, error) => log.degraded(line, error),
  });
}
