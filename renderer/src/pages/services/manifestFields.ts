// The settings a service's manifest declares, as a form shows them: labels
// from the extension's own texts, defaults, options, and the state its
// field callbacks give for the values being edited (shown, editable,
// preview, validation).
import type { ExtensionMetadata } from "../../extensions/runtime/types";
import type { NormalizedField } from "../../extensions/model/fields";

export type FieldScope = { kind: "service" } | { kind: "capability"; capabilityId: string };

export interface FormField {
  readonly scope: FieldScope;
  readonly key: string;
  readonly field: NormalizedField;
}

export interface FieldState {
  shown: boolean;
  disabled: boolean | string;
  preview: string | null;
  error: string | null;
  // The choices the script gives for a select, when it gives any.
  options?: Choice[];
}

// One choice of a select; `initialWhenUnset` marks the one it shows while the
// field holds no value of its own.
export interface Choice {
  value: string;
  label: string;
  disabled?: boolean;
  initialWhenUnset?: boolean;
}

const initialMark = (record: { initialWhenUnset?: unknown; disabled?: unknown }) =>
  record.initialWhenUnset === true && record.disabled !== true ? { initialWhenUnset: true } : {};

// The value a select shows: the field's own, else, unset, the choice marked
// for that; otherwise an unset field would show a blank choice of its own.
export function shownChoice(value: string, options: readonly Choice[]): string {
  if (value !== "") return value;
  return options.find((option) => option.initialWhenUnset === true)?.value ?? value;
}

// A path is typed; the form offers no file picker for it. A file field's
// path is typed too, or filled by a download when the field offers one.
export const formWidgets = [
  "text",
  "password",
  "textarea",
  "number",
  "switch",
  "select",
  "segmented",
  "path",
  "file",
] as const;

export function offersDownload(field: NormalizedField): boolean {
  return field.control.widget === "file" && Array.isArray(field.sources) && field.sources.includes("download");
}

export function acceptedExtensions(field: NormalizedField): string[] {
  return Array.isArray(field.accept) ? field.accept.filter((entry): entry is string => typeof entry === "string") : [];
}

export function formFieldsOf(metadata: ExtensionMetadata): FormField[] {
  const fields: FormField[] = [];
  // The page's runtime builds its metadata with normalised fields.
  const normalised = (preferences: unknown) => Object.entries((preferences ?? {}) as Record<string, NormalizedField>);
  for (const [key, field] of normalised(metadata.service?.preferences))
    fields.push({ scope: { kind: "service" }, key, field });
  for (const capability of metadata.capabilities) {
    for (const [key, field] of normalised(capability.preferences))
      fields.push({ scope: { kind: "capability", capabilityId: capability.id }, key, field });
  }
  return fields.filter((entry) => (formWidgets as readonly string[]).includes(entry.field.control?.widget));
}

// "%field.apiKey%" names a text of the extension's message table.
export function localText(text: unknown, messages: Readonly<Record<string, string>>): string {
  if (typeof text !== "string") return "";
  const match = /^%(.+)%$/.exec(text);
  return match ? (messages[match[1]!] ?? match[1]!) : text;
}

export function optionsOf(field: NormalizedField, messages: Readonly<Record<string, string>>): Choice[] {
  return (field.options ?? []).map((option) => {
    if (option && typeof option === "object") {
      const record = option as { value?: unknown; label?: unknown; initialWhenUnset?: unknown };
      return {
        value: String(record.value ?? ""),
        label: localText(record.label ?? record.value, messages),
        ...initialMark(record),
      };
    }
    return { value: String(option), label: String(option) };
  });
}

export function defaultValues(
  fields: readonly FormField[],
  stored: { service: Record<string, unknown>; capabilities: Record<string, Record<string, unknown>> },
) {
  const service: Record<string, unknown> = {};
  const capabilities: Record<string, Record<string, unknown>> = {};
  for (const { scope, key, field } of fields) {
    const from = scope.kind === "service" ? stored.service : (stored.capabilities[scope.capabilityId] ?? {});
    const value = from[key] ?? field.default ?? (field.control.widget === "switch" ? false : "");
    if (scope.kind === "service") service[key] = value;
    else (capabilities[scope.capabilityId] ??= {})[key] = value;
  }
  return { service, capabilities };
}

export interface CallbackHost {
  call(method: string, params: Record<string, unknown>): Promise<unknown>;
}

const shownDefault: FieldState = { shown: true, disabled: false, preview: null, error: null };

function scriptOptions(answer: unknown[]): Choice[] {
  return answer.map((option) => {
    if (option && typeof option === "object") {
      const record = option as { value?: unknown; label?: unknown; disabled?: unknown; initialWhenUnset?: unknown };
      const value = String(record.value ?? "");
      return {
        value,
        label: typeof record.label === "string" ? record.label : value,
        ...(record.disabled === true ? { disabled: true } : {}),
        ...initialMark(record),
      };
    }
    return { value: String(option), label: String(option) };
  });
}

// Asks the running script for the state of each field that has callbacks.
export async function evaluateFieldStates(
  host: CallbackHost | undefined,
  fields: readonly FormField[],
  values: { service: Record<string, unknown>; capabilities: Record<string, Record<string, unknown>> },
): Promise<Record<string, FieldState>> {
  const states: Record<string, FieldState> = {};
  await Promise.all(
    fields.map(async ({ scope, key, field }) => {
      const id = fieldId(scope, key);
      if (!host || (!field.deps && !field.hasPreview && !field.hasWhen)) {
        states[id] = { ...shownDefault };
        return;
      }
      const ask = async (name: "when" | "disabled" | "preview" | "options") => {
        try {
          if (scope.kind === "service")
            return await host.call(`fields.${name}`, {
              fieldKey: key,
              config: values.service,
              value: values.service[key],
            });
          return await host.call(`capabilityPreference.${name}`, {
            capabilityId: scope.capabilityId,
            fieldKey: key,
            capabilityValues: values.capabilities[scope.capabilityId] ?? {},
            value: values.capabilities[scope.capabilityId]?.[key],
          });
        } catch {
          return undefined;
        }
      };
      const isSelect = field.control.widget === "select" || field.control.widget === "segmented";
      const [when, disabled, preview, options] = await Promise.all([
        ask("when"),
        ask("disabled"),
        field.hasPreview || scope.kind === "service" ? ask("preview") : Promise.resolve(null),
        isSelect ? ask("options") : Promise.resolve(null),
      ]);
      states[id] = {
        shown: when !== false,
        disabled: disabled === true ? true : typeof disabled === "string" && disabled !== "" ? disabled : false,
        preview: typeof preview === "string" && preview !== "" ? preview : null,
        error: null,
        ...(Array.isArray(options) && options.length > 0 ? { options: scriptOptions(options) } : {}),
      };
    }),
  );
  return states;
}

const isBlank = (value: unknown) => value === "" || value === undefined || value === null;

// What a field's message says, kept apart from its words so that the form
// says it again in the interface language of the moment. A refusal keeps
// what its validator was asked, to ask it again in another language.
export type FieldMessage =
  | { kind: "required" }
  | { kind: "refused"; verdict: string; asked: { fieldKey: string; config: Record<string, unknown>; value: unknown } };

export async function validateFields(
  host: CallbackHost | undefined,
  fields: readonly FormField[],
  values: { service: Record<string, unknown>; capabilities: Record<string, Record<string, unknown>> },
  states: Record<string, FieldState>,
): Promise<Record<string, FieldMessage>> {
  const errors: Record<string, FieldMessage> = {};
  for (const { scope, key, field } of fields) {
    const id = fieldId(scope, key);
    const state = states[id];
    if (state && (!state.shown || state.disabled)) continue;
    const value = scope.kind === "service" ? values.service[key] : values.capabilities[scope.capabilityId]?.[key];
    if (field.required && isBlank(value)) {
      errors[id] = { kind: "required" };
      continue;
    }
    if (!host || scope.kind !== "service") continue;
    const asked = { fieldKey: key, config: values.service, value };
    try {
      const verdict = await host.call("fields.validate", asked);
      if (typeof verdict === "string" && verdict !== "") errors[id] = { kind: "refused", verdict, asked };
    } catch {
      // A failing validator does not block saving.
    }
  }
  return errors;
}

// A message's words in the language of `messages` and `requiredText`.
export function fieldMessageText(
  message: FieldMessage,
  field: NormalizedField,
  messages: Readonly<Record<string, string>>,
  requiredText: (label: string) => string,
): string {
  return message.kind === "required"
    ? requiredText(localText(field.label, messages))
    : localText(message.verdict, messages);
}

// A script words its refusals in the language its instance started with:
// each refusal is asked again, with what was asked at the save, of the
// instance now running. A validator that no longer answers keeps its words.
export async function refusalsAskedAgain(
  host: CallbackHost | undefined,
  errors: Readonly<Record<string, FieldMessage>>,
): Promise<Record<string, FieldMessage>> {
  const next: Record<string, FieldMessage> = { ...errors };
  if (!host) return next;
  await Promise.all(
    Object.entries(errors).map(async ([id, message]) => {
      if (message.kind !== "refused") return;
      try {
        const verdict = await host.call("fields.validate", message.asked);
        if (typeof verdict === "string" && verdict !== "" && verdict !== message.verdict)
          next[id] = { ...message, verdict };
      } catch {
        // Kept as it was said.
      }
    }),
  );
  return next;
}

// The messages a form shows after one field was edited: that field's message
// goes with the edit, except a required field still left empty. A validator's
// verdict on the new value is asked again at the next save.
export function errorsAfterEdit(
  errors: Readonly<Record<string, FieldMessage>>,
  edited: FormField,
  value: unknown,
): Record<string, FieldMessage> {
  const id = fieldId(edited.scope, edited.key);
  if (!(id in errors) || (edited.field.required && isBlank(value))) return { ...errors };
  const { [id]: _gone, ...rest } = errors;
  return rest;
}

// The fields a form holds back until the script has answered: those whose
// `when` decides, as known when the form opens. A field shown before its
// script was first read stays until an answer hides it.
export function fieldsAwaitingWhen(fields: readonly FormField[]): ReadonlySet<string> {
  return new Set(
    fields.filter((entry) => entry.field.hasWhen === true).map((entry) => fieldId(entry.scope, entry.key)),
  );
}

// Whether the form shows a field: one that waits for its `when` is shown once
// the answer says so; any other is shown unless an answer hides it.
export function shownInForm(awaitsWhen: boolean, state: FieldState | undefined): boolean {
  return awaitsWhen ? state?.shown === true : state?.shown !== false;
}

// What an empty select shows. The reason a field is fixed is said once,
// beneath the field where it wraps; a select would cut it off.
export function emptyChoiceLabel(state: FieldState | undefined, noChoices: string): string {
  return typeof state?.disabled === "string" ? "" : noChoices;
}

export const fieldId = (scope: FieldScope, key: string) =>
  scope.kind === "service" ? key : `${scope.capabilityId}.${key}`;

// What the browser found wrong with a field's value, as `ValidityState` says it.
export type Refusal = Pick<ValidityState, "typeMismatch" | "rangeUnderflow" | "rangeOverflow" | "stepMismatch">;

// The page's own words for a value the browser refuses, in the interface
// language: the browser's bubble otherwise speaks the system's language.
// Null leaves the browser's text (a refusal the form does not name).
export function refusalText(
  refusal: Refusal,
  field: Pick<NormalizedField, "min" | "max" | "step">,
  translate: (
    key: "services.invalidUrl" | "services.atLeast" | "services.atMost" | "services.inSteps",
    params?: Readonly<Record<string, string | number>>,
  ) => string,
): string | null {
  if (refusal.typeMismatch) return translate("services.invalidUrl");
  if (refusal.rangeUnderflow && field.min !== undefined) return translate("services.atLeast", { min: field.min });
  if (refusal.rangeOverflow && field.max !== undefined) return translate("services.atMost", { max: field.max });
  if (refusal.stepMismatch && field.step !== undefined) return translate("services.inSteps", { step: field.step });
  return null;
}
