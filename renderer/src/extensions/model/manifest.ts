// The shapes an extension script passes to defineExtension(manifest, handlers).

export const extensionPermissions = [
  "network",
  "audio",
  "open-url",
  "local-process",
  "clipboard-read",
  "clipboard-write",
] as const;
export type ExtensionPermission = (typeof extensionPermissions)[number];

export function isExtensionPermission(value: unknown): value is ExtensionPermission {
  return typeof value === "string" && (extensionPermissions as readonly string[]).includes(value);
}

// Unknown and non-text entries are dropped rather than refused.
export function knownPermissions(values: unknown): ExtensionPermission[] {
  if (!Array.isArray(values)) return [];
  return values.filter(isExtensionPermission);
}

export const capabilityKinds = ["translation", "language-detection", "ocr"] as const;
export type CapabilityKind = (typeof capabilityKinds)[number];

export const capabilityInputTypes = [
  "text",
  "image",
  "json",
  "void",
  "any",
  "translation-result",
  "ocr-result",
  "language-detection-result",
] as const;
export type CapabilityInputType = (typeof capabilityInputTypes)[number];

export const capabilityOutputTypes = [
  "text",
  "content",
  "image",
  "json",
  "void",
  "translation-result",
  "ocr-result",
  "language-detection-result",
] as const;
export type CapabilityOutputType = (typeof capabilityOutputTypes)[number];

export const ocrResultLayouts = ["plain-text", "spatial-text"] as const;
export type OcrResultLayout = (typeof ocrResultLayouts)[number];

export interface FieldSchema {
  type?: "string" | "number" | "boolean" | "array" | "object";
  title?: string;
  description?: string;
  default?: unknown;
  enum?: unknown[];
  maxLength?: number;
  pattern?: string;
  minimum?: number;
  maximum?: number;
  items?: FieldSchema;
  maxItems?: number;
  properties?: Record<string, FieldSchema>;
  additionalProperties?: FieldSchema | boolean;
}

export interface SelectOption {
  value: unknown;
  label?: string;
  icon?: string;
  group?: string;
  disabled?: boolean;
  initialWhenUnset?: boolean;
}

export interface FieldControl {
  widget: string;
  placeholder?: string;
  options?: Array<unknown | SelectOption>;
  creatable?: boolean;
  optionsTrigger?: "eager" | "open";
  step?: number;
  rows?: number;
  accept?: unknown;
  sources?: unknown;
  itemControls?: Record<string, PreferenceField>;
  presets?: unknown;
}

export interface LinkDeclaration {
  label?: string;
  url: string;
}

export interface PreferenceField {
  schema: FieldSchema;
  control: FieldControl;
  required?: boolean;
  links?: LinkDeclaration[];
  secret?: boolean;
  affectsResult?: boolean;
  dynamicPlaceholders?: boolean;
  group?: string;
}

export interface FieldGroup {
  label: string;
  description?: string;
  defaultCollapsed?: boolean;
}

export interface CapabilityExecution {
  maxDurationMs?: number;
  inactivityTimeoutMs?: number | null;
}

export interface CapabilityDeclaration {
  id: string;
  label?: string;
  kind?: CapabilityKind;
  input?: string;
  output?: string;
  resultLayout?: string;
  recognitionModes?: { default: string; options: Array<{ value: string; label: string }> };
  execution?: CapabilityExecution;
  cancellable?: boolean;
  languages?: { source: string[]; target: string[] };
  preferences?: Record<string, PreferenceField>;
  fieldGroups?: Record<string, FieldGroup>;
  templates?: unknown[];
  icon?: string;
  badgeIcon?: string;
  sink?: unknown;
  cacheVersion?: string;
}

export interface ExtensionManifest {
  id: string;
  manifestVersion: number;
  minAppVersion?: string;
  name: string;
  description?: string;
  version: string;
  author?: string;
  icon?: string;
  links?: LinkDeclaration[];
  permissions?: string[];
  platforms?: string[];
  service?: { preferences?: Record<string, PreferenceField>; fieldGroups?: Record<string, FieldGroup> };
  capabilities?: CapabilityDeclaration[];
}

export function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== "object" || Array.isArray(value)) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

export function hasOwn(value: object, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(value, key);
}
