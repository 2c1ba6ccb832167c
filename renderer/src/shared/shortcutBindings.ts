// The user's global keyboard shortcuts: which action or workflow of theirs
// each one runs, as kept in the setting `shortcuts.triggerBindings` ({action
// or workflow id: shortcut text or null for none}). A text is the
// global-shortcut service's syntax: modifiers and one key joined by "+",
// written in one order.
export const shortcutBindingsKey = "shortcuts.triggerBindings";

export const shortcutActions = [
  "translate-selection",
  "open-translation-panel",
  "translate-word-under-cursor",
  "screenshot-ocr",
  "translate-region-live",
] as const;
export type ShortcutAction = (typeof shortcutActions)[number];
export type ShortcutBindings = Readonly<Record<ShortcutAction, string | null>>;

// What a user of a desktop translator expects out of the box.
export const defaultShortcutBindings: ShortcutBindings = {
  "translate-selection": "Alt+Q",
  "open-translation-panel": "Alt+W",
  "translate-word-under-cursor": "Alt+E",
  "screenshot-ocr": "Alt+S",
  "translate-region-live": "Alt+L",
};

// The actions that bring up the translation panel (the native side blurs it first).
export const opensTranslationPanel = (action: string) =>
  action === "translate-selection" || action === "open-translation-panel" || action === "translate-word-under-cursor";

const modifierOrder = ["Ctrl", "Alt", "Shift", "Super"] as const;
const modifierNames: Readonly<Record<string, (typeof modifierOrder)[number]>> = {
  ctrl: "Ctrl",
  control: "Ctrl",
  alt: "Alt",
  option: "Alt",
  shift: "Shift",
  super: "Super",
  win: "Super",
  meta: "Super",
  cmd: "Super",
};

// One written form of a shortcut ("alt+q" and "Q+Alt" are "Alt+Q"); null when
// it has no key, two keys, or no modifier other than Shift.
export function normalizeShortcut(text: string): string | null {
  const parts = text.split("+").map((part) => part.trim());
  if (parts.some((part) => part === "")) return null;
  const modifiers = new Set<string>();
  const keys: string[] = [];
  for (const part of parts) {
    const modifier = modifierNames[part.toLowerCase()];
    if (modifier) modifiers.add(modifier);
    else keys.push(part.length === 1 ? part.toUpperCase() : part[0]!.toUpperCase() + part.slice(1));
  }
  if (keys.length !== 1) return null;
  // A global shortcut of a bare key or Shift alone would take the user's typing.
  if (![...modifiers].some((modifier) => modifier !== "Shift")) return null;
  return [...modifierOrder.filter((modifier) => modifiers.has(modifier)), keys[0]!].join("+");
}

// The stored bindings over the defaults; an unreadable entry keeps its default.
export function readShortcutBindings(stored: unknown): ShortcutBindings {
  const value = typeof stored === "object" && stored !== null ? (stored as Record<string, unknown>) : {};
  const out: Record<ShortcutAction, string | null> = { ...defaultShortcutBindings };
  for (const action of shortcutActions) {
    const entry = value[action];
    if (entry === null) out[action] = null;
    else if (typeof entry === "string" && normalizeShortcut(entry) !== null) out[action] = normalizeShortcut(entry);
  }
  return out;
}

// What a shortcut runs: one of the actions, or a workflow of the person's (its id).
export type BindingTarget = ShortcutAction | string;

const workflowIdPrefix = "user:";
const recordOf = (stored: unknown): Record<string, unknown> =>
  typeof stored === "object" && stored !== null && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};

// The shortcuts of the person's workflows that still exist, in their order.
export function readWorkflowShortcuts(stored: unknown, workflowIds: readonly string[]): ReadonlyMap<string, string> {
  const value = recordOf(stored);
  const out = new Map<string, string>();
  for (const id of workflowIds) {
    const entry = value[id];
    const shortcut = typeof entry === "string" ? normalizeShortcut(entry) : null;
    if (id.startsWith(workflowIdPrefix) && shortcut !== null) out.set(id, shortcut);
  }
  return out;
}

export type BindingChange =
  | { ok: true; stored: Record<string, unknown> }
  | { ok: false; reason: "invalid" }
  | { ok: false; reason: "taken"; by: BindingTarget };

// Gives `target` the shortcut (null: none), refusing one that another action
// or workflow has; the setting's other entries stay as stored.
export function changeShortcutBinding(
  stored: unknown,
  workflowIds: readonly string[],
  target: BindingTarget,
  shortcut: string | null,
): BindingChange {
  const kept = recordOf(stored);
  const isAction = (shortcutActions as readonly string[]).includes(target);
  const bindings = readShortcutBindings(stored);
  if (shortcut === null) {
    if (isAction) return { ok: true, stored: { ...kept, ...bindings, [target]: null } };
    const { [target]: _dropped, ...rest } = kept;
    return { ok: true, stored: rest };
  }
  const normalized = normalizeShortcut(shortcut);
  if (normalized === null) return { ok: false, reason: "invalid" };
  const holders: Array<[BindingTarget, string | null]> = [
    ...shortcutActions.map((action): [BindingTarget, string | null] => [action, bindings[action]]),
    ...readWorkflowShortcuts(stored, workflowIds),
  ];
  const holder = holders.find(([other, held]) => other !== target && held === normalized);
  if (holder) return { ok: false, reason: "taken", by: holder[0] };
  return { ok: true, stored: { ...kept, ...(isAction ? bindings : {}), [target]: normalized } };
}

// The shortcut a key press in a recorder makes, from a KeyboardEvent's
// fields; null while only modifiers are down.
export function shortcutOfKeyEvent(event: {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}): string | null {
  if (["Control", "Alt", "Shift", "Meta", "OS"].includes(event.key)) return null;
  const key = event.code.startsWith("Key")
    ? event.code.slice(3)
    : event.code.startsWith("Digit")
      ? event.code.slice(5)
      : event.code || event.key;
  const parts = [
    event.ctrlKey && "Ctrl",
    event.altKey && "Alt",
    event.shiftKey && "Shift",
    event.metaKey && "Super",
    key,
  ].filter((part): part is string => typeof part === "string" && part !== "");
  return normalizeShortcut(parts.join("+"));
}
