// The normalised field the settings forms use, and the value helpers every
// configuration passes through.
import { sortedDeep } from "./canonicalJson";
import { isPlainObject, type PreferenceField } from "./manifest";

const fieldTypeOfWidget: Readonly<Record<string, string>> = {
  text: "input",
  password: "password",
  number: "number",
  select: "select",
  segmented: "segmented",
  switch: "switch",
  textarea: "textarea",
  file: "file",
  path: "path",
  list: "list",
  "json-editor": "json-editor",
  "headers-editor": "headers-editor",
};

export interface NormalizedField {
  label: string;
  type: string;
  schema: PreferenceField["schema"];
  control: PreferenceField["control"];
  description?: string;
  required?: boolean;
  links?: PreferenceField["links"];
  secret?: boolean;
  affectsResult?: boolean;
  dynamicPlaceholders?: boolean;
  default?: unknown;
  group?: string;
  placeholder?: string;
  min?: number;
  max?: number;
  step?: number;
  options?: unknown[];
  creatable?: boolean;
  optionsTrigger?: string;
  rows?: number;
  accept?: unknown;
  sources?: unknown;
  itemFields?: Record<string, NormalizedField>;
  presets?: unknown;
  maxItems?: number;
  deps?: string[];
  refreshDeps?: string[];
  hasPreview?: boolean;
  // The script's `when` decides whether the field is shown.
  hasWhen?: boolean;
}

function assignDefined<T extends object>(target: T, extras: Partial<T>): T {
  for (const [key, value] of Object.entries(extras)) {
    if (value !== undefined) (target as Record<string, unknown>)[key] = value;
  }
  return target;
}

// Expects a field that passed validatePreferenceFields.
export function normalizeField(field: PreferenceField): NormalizedField {
  const { schema, control } = field;
  const widget = control.widget;
  const normalized: NormalizedField = {
    label: typeof schema.title === "string" ? schema.title : "",
    type: fieldTypeOfWidget[widget] ?? widget,
    schema,
    control,
  };
  assignDefined(normalized, {
    description: schema.description,
    required: field.required,
    links: field.links,
    secret: field.secret,
    affectsResult: field.affectsResult,
    dynamicPlaceholders: field.dynamicPlaceholders,
    default: schema.default,
    group: field.group,
    placeholder: control.placeholder,
    creatable: control.creatable,
    optionsTrigger: control.optionsTrigger,
    rows: control.rows,
    accept: control.accept,
    sources: control.sources,
  });
  if (widget === "number") assignDefined(normalized, { min: schema.minimum, max: schema.maximum, step: control.step });
  if (widget === "select" || widget === "segmented") {
    assignDefined(normalized, { options: control.options ?? schema.enum });
  }
  if (widget === "list") {
    const itemFields: Record<string, NormalizedField> = {};
    for (const [key, item] of Object.entries(control.itemControls ?? {})) itemFields[key] = normalizeField(item);
    assignDefined(normalized, { itemFields, presets: control.presets, maxItems: schema.maxItems });
  }
  return normalized;
}

function headersObject(value: unknown): Record<string, string> | undefined {
  let object = value;
  if (typeof value === "string") {
    try {
      object = JSON.parse(value);
    } catch {
      return undefined;
    }
  }
  if (!isPlainObject(object)) return undefined;
  const out: Record<string, string> = {};
  for (const key of Object.keys(object).sort()) {
    const entry = object[key];
    out[key] = typeof entry === "string" ? entry : entry === null || entry === undefined ? "" : String(entry);
  }
  return out;
}

export function normalizeFieldValue(field: Pick<NormalizedField, "type">, value: unknown): unknown {
  if (field.type === "headers-editor") return headersObject(value) ?? value;
  if (field.type === "json-editor" && typeof value === "string") {
    try {
      const parsed: unknown = JSON.parse(value);
      if (isPlainObject(parsed)) return sortedDeep(parsed);
    } catch {
      return value;
    }
    return value;
  }
  if (value !== null && typeof value === "object") return sortedDeep(value);
  return value;
}

function hasValue(value: unknown): boolean {
  return value !== undefined;
}

export function materializeFieldValues(
  fields: Record<string, NormalizedField>,
  values: Record<string, unknown>,
): Record<string, unknown> {
  const out: Record<string, unknown> = { ...values };
  for (const [key, field] of Object.entries(fields)) {
    if (hasValue(out[key])) continue;
    if (field.default !== undefined) out[key] = field.default;
    else if (field.type === "list") out[key] = [];
  }
  return out;
}

export function isNonEmptyValue(value: unknown): boolean {
  if (typeof value === "string") return value.trim() !== "";
  return value !== null && value !== undefined;
}

export function isConfigReady(fields: Record<string, NormalizedField>, values: Record<string, unknown>): boolean {
  return Object.entries(fields).every(([key, field]) => field.required !== true || isNonEmptyValue(values[key]));
}
