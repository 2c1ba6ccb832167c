import { Switch } from "radix-ui";
import { Fragment, useCallback, useEffect, useMemo, useRef, useState, type FormEvent } from "react";
import { useT, useUiLanguage } from "../../core/i18n/textCatalogue";
import { log } from "../../core/log";
import { readSetting } from "../../core/settingsSchema";
import { causeOf } from "../../core/failureNotice";
import {
  capabilityValuesOf,
  listCapabilityInstances,
  listInstances,
  saveCapabilityConfig,
  saveInstance,
  secretValuesOf,
} from "../../extensions/instances/instanceRecords";
import type { ExtensionMetadata } from "../../extensions/runtime/types";
import { materializeRuntimeConfig } from "../../extensions/runtime/runtimeConfig";
import { getMainExtensionRuntime } from "../../shared/mainExtensionRuntime";
import { Button } from "../../ui/Button";
import { CodeEditor } from "../../ui/CodeEditor";
import { Field, inputClass } from "../../ui/Field";
import { DataFileDownloadField } from "./DataFileDownloadField";
import {
  dropServiceFormDraft,
  keepServiceFormDraft,
  serviceFormDraft,
  type ServiceFormValues,
} from "./serviceFormDrafts";
import { extensionMessages, useExtensionTextsRevision } from "./extensionMessages";
import {
  acceptedExtensions,
  type Choice,
  defaultValues,
  emptyChoiceLabel,
  errorsAfterEdit,
  evaluateFieldStates,
  fieldId,
  fieldMessageText,
  fieldsAwaitingWhen,
  formFieldsOf,
  localText,
  refusalText,
  refusalsAskedAgain,
  offersDownload,
  optionsOf,
  shownChoice,
  shownInForm,
  validateFields,
  type FieldMessage,
  type FieldState,
  type FormField,
} from "./manifestFields";

// Instances started only so their field callbacks can answer; saving starts them for real.
const previewed = new Set<string>();

type Values = ServiceFormValues;

// The form's note as what it says; its words follow the interface language.
type Note = {
  key: "services.saved" | "services.couldNotSave" | "services.noRuntime";
  bad: boolean;
  // A developer's cause, shown in developer mode only.
  cause?: string;
};

function storedValues(instanceId: string): Values {
  const instance = listInstances().find((record) => record.id === instanceId);
  const capabilities: Record<string, Record<string, unknown>> = {};
  for (const record of listCapabilityInstances(instanceId))
    capabilities[record.capabilityId] = capabilityValuesOf(record);
  return { service: instance ? { ...instance.values, ...secretValuesOf(instance) } : {}, capabilities };
}

// One service's settings, generated from its manifest; the running script's
// field callbacks say which fields show, which are fixed, and what a fixed
// field's value is.
export function ServiceSettingsForm(props: {
  metadata: ExtensionMetadata;
  instanceId: string;
  name: string;
  formLabel: string;
  onSaved: () => void;
}) {
  const t = useT();
  const { metadata, instanceId } = props;
  const language = useUiLanguage();
  const texts = useExtensionTextsRevision();
  // biome-ignore lint/correctness/useExhaustiveDependencies: composed again when the language or an installed package's tables change
  const messages = useMemo(() => extensionMessages(metadata.id, language), [metadata.id, language, texts]);
  // A restarted instance (a save, a language switch) answers the callbacks anew.
  const [hostRevision, setHostRevision] = useState(0);
  useEffect(() => getMainExtensionRuntime()?.runtime.subscribeInstanceHosts(() => setHostRevision((n) => n + 1)), []);
  const fields = useMemo(() => formFieldsOf(metadata), [metadata]);
  const awaitingWhen = useMemo(() => fieldsAwaitingWhen(fields), [fields]);
  // What was typed and not saved comes back with the form.
  const [values, setValues] = useState<Values>(
    () => serviceFormDraft(instanceId) ?? defaultValues(fields, storedValues(instanceId)),
  );
  const [unsaved, setUnsaved] = useState(() => serviceFormDraft(instanceId) !== undefined);
  const [states, setStates] = useState<Record<string, FieldState>>({});
  const [errors, setErrors] = useState<Record<string, FieldMessage>>({});
  const [note, setNote] = useState<Note | null>(null);
  const [saving, setSaving] = useState(false);
  const evaluation = useRef(0);

  const saving$ = useRef(false);
  const previewing = useRef<Promise<unknown> | null>(null);
  // The running instance answers the callbacks. A service never set up gets
  // a preview instance for that as the form opens, so its fields are the
  // script's from the start, never while a save (re)starts it; a save waits
  // for a preview still starting.
  const callbackHost = useCallback(async () => {
    const started = getMainExtensionRuntime();
    if (!started) return undefined;
    const runtime = started.runtime;
    const configured = listInstances().some((record) => record.id === instanceId);
    if (!runtime.getInstanceHost(instanceId) && !configured && !saving$.current && !previewed.has(instanceId)) {
      previewed.add(instanceId);
      previewing.current = runtime.activatePreviewInstance(instanceId, metadata.id).catch(() => undefined);
    }
    await previewing.current;
    return runtime.getInstanceHost(instanceId);
  }, [instanceId, metadata.id]);

  // biome-ignore lint/correctness/useExhaustiveDependencies: a restarted instance host answers the callbacks anew
  useEffect(() => {
    const round = ++evaluation.current;
    // Typing is asked about once it pauses; the form's first answer is asked at once,
    // as the fields its script decides wait for it.
    const timer = setTimeout(
      () => {
        void callbackHost()
          .then((host) => evaluateFieldStates(host, fields, values))
          .then((next) => round === evaluation.current && setStates(next))
          .catch(() => {});
      },
      round === 1 ? 0 : 120,
    );
    return () => clearTimeout(timer);
  }, [values, fields, callbackHost, hostRevision]);

  // A preview instance speaks the language it started in: a language switch
  // starts it again, as the running instances are.
  const previewLanguage = useRef(language);
  useEffect(() => {
    if (previewLanguage.current === language) return;
    previewLanguage.current = language;
    const runtime = getMainExtensionRuntime()?.runtime;
    if (!runtime || !previewed.has(instanceId) || saving$.current || !runtime.getInstanceHost(instanceId)) return;
    previewing.current = runtime.activatePreviewInstance(instanceId, metadata.id).catch(() => undefined);
  }, [language, instanceId, metadata.id]);

  // A refusal the script worded is asked again of the instance that now runs
  // (a language switch restarts it), so its words follow the interface language.
  const errorsNow = useRef(errors);
  errorsNow.current = errors;
  // biome-ignore lint/correctness/useExhaustiveDependencies: asked again when the language or the instance changes
  useEffect(() => {
    const asked = errorsNow.current;
    if (!Object.values(asked).some((message) => message.kind === "refused")) return;
    let live = true;
    void callbackHost()
      .then((host) => refusalsAskedAgain(host, asked))
      .then((answered) => {
        if (!live) return;
        // Only messages still standing as they were asked take the new words.
        setErrors((current) => {
          const next = { ...current };
          for (const [id, message] of Object.entries(answered)) if (current[id] === asked[id]) next[id] = message;
          return next;
        });
      })
      .catch(() => {});
    return () => {
      live = false;
    };
  }, [language, hostRevision, callbackHost]);

  const setValue = (entry: FormField, value: unknown) => {
    setUnsaved(true);
    setNote(null);
    setErrors((current) => errorsAfterEdit(current, entry, value));
    setValues((current) => {
      const next =
        entry.scope.kind === "service"
          ? { ...current, service: { ...current.service, [entry.key]: value } }
          : {
              ...current,
              capabilities: {
                ...current.capabilities,
                [entry.scope.capabilityId]: { ...current.capabilities[entry.scope.capabilityId], [entry.key]: value },
              },
            };
      keepServiceFormDraft(instanceId, next);
      return next;
    });
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    const started = getMainExtensionRuntime();
    if (!started) return setNote({ key: "services.noRuntime", bad: true });
    setSaving(true);
    saving$.current = true;
    setNote(null);
    try {
      await started.bootstrap;
      await previewing.current;
      const runtime = started.runtime;
      const current = runtime.getExtensionMetadata(metadata.id);
      if (!current) throw new Error(t("services.notAvailable"));
      const host = await callbackHost();
      const found = await validateFields(host, fields, values, states);
      setErrors(found);
      if (Object.keys(found).length > 0) {
        setNote({ key: "services.couldNotSave", bad: true });
        return;
      }
      const serviceValues: Record<string, unknown> = {};
      for (const [key, value] of Object.entries(values.service))
        serviceValues[key] = typeof value === "string" ? value.trim() : value;
      for (const declared of current.capabilities) {
        // Its settings go through the capability's own save: secrets to the token store.
        const capabilityValues: Record<string, unknown> = {};
        for (const [key, value] of Object.entries(values.capabilities[declared.id] ?? {}))
          if (declared.preferences && Object.hasOwn(declared.preferences, key))
            capabilityValues[key] = typeof value === "string" ? value.trim() : value;
        const { capability } = await saveInstance({
          instance: { id: instanceId, extensionId: metadata.id, name: props.name, enabled: true },
          serviceValues,
          servicePreferences: current.service?.preferences,
          capability: { capabilityId: declared.id, values: {} },
        });
        if (Object.keys(capabilityValues).length > 0)
          await saveCapabilityConfig(runtime, capability.refKey, capabilityValues);
      }
      const config = materializeRuntimeConfig(current.service?.preferences, serviceValues);
      if (runtime.isInstanceActive(instanceId) && !previewed.has(instanceId))
        runtime.updateInstanceConfig(instanceId, config);
      else {
        await runtime.loadAndActivateInstance(metadata.id, instanceId, serviceValues);
        previewed.delete(instanceId);
      }
      dropServiceFormDraft(instanceId);
      setUnsaved(false);
      setNote({ key: "services.saved", bad: false });
      props.onSaved();
    } catch (error) {
      // What went wrong is the log's and a developer's; a person reads that nothing was saved.
      log.degraded("[services] settings not saved", error);
      setNote({
        key: "services.couldNotSave",
        bad: true,
        ...(readSetting("app.developerMode") ? { cause: causeOf(error) } : {}),
      });
    } finally {
      saving$.current = false;
      setSaving(false);
    }
  };

  const control = (entry: FormField) => {
    const id = fieldId(entry.scope, entry.key);
    const state = states[id];
    const widget = entry.field.control.widget;
    const raw =
      entry.scope.kind === "service"
        ? values.service[entry.key]
        : values.capabilities[entry.scope.capabilityId]?.[entry.key];
    const fixed = state?.disabled === true || typeof state?.disabled === "string";
    const shownValue = fixed && state?.preview ? state.preview : raw;
    const common = {
      name: entry.key,
      disabled: fixed,
      "aria-invalid": errors[id] ? true : undefined,
      className: `${inputClass} disabled:bg-line/40 disabled:text-muted`,
    };
    const refusable = {
      // A refused value is named in the interface language; typing again clears it.
      onInvalid: (event: FormEvent<HTMLInputElement>) => {
        const input = event.currentTarget;
        input.setCustomValidity(refusalText(input.validity, entry.field, t) ?? "");
      },
      onInput: (event: FormEvent<HTMLInputElement>) => event.currentTarget.setCustomValidity(""),
    };
    const text =
      typeof shownValue === "string"
        ? shownValue
        : shownValue === undefined || shownValue === null
          ? ""
          : String(shownValue);
    if (widget === "switch") {
      return (
        <Switch.Root
          name={entry.key}
          checked={raw === true}
          disabled={fixed}
          onCheckedChange={(checked) => setValue(entry, checked)}
          className="relative h-5 w-9 cursor-pointer rounded-full border-0 bg-slate-300 data-[state=checked]:bg-accent"
        >
          <Switch.Thumb className="block size-4 translate-x-0.5 rounded-full bg-white shadow transition-transform data-[state=checked]:translate-x-[18px]" />
        </Switch.Root>
      );
    }
    if ((widget === "select" || widget === "segmented") && !entry.field.creatable) {
      const options: Choice[] = state?.options ?? optionsOf(entry.field, messages);
      // A select with nothing to choose yet says so, unless the reason beneath it does.
      const emptyLabel = emptyChoiceLabel(state, t("services.noChoices"));
      const chosen = shownChoice(text, options);
      // The narrow column cuts a long choice short, and a fixed select cannot be
      // opened: its whole words show on the pointer.
      const chosenLabel = options.find((option) => option.value === chosen)?.label;
      return (
        <select
          {...common}
          value={chosen}
          title={chosenLabel || undefined}
          onChange={(event) => setValue(entry, event.target.value)}
        >
          {!options.some((option) => option.value === chosen) && (
            <option value={text}>{text === "" && options.length === 0 ? emptyLabel : text}</option>
          )}
          {options.map((option) => (
            <option key={option.value} value={option.value} disabled={option.disabled}>
              {option.label}
            </option>
          ))}
        </select>
      );
    }
    if (widget === "textarea")
      return (
        <CodeEditor
          name={entry.key}
          rows={entry.field.rows ?? 3}
          value={text}
          disabled={fixed}
          invalid={errors[id] !== undefined}
          label={localText(entry.field.label, messages) || entry.key}
          onChange={(next) => setValue(entry, next)}
        />
      );
    if (widget === "number")
      return (
        <input
          {...common}
          {...refusable}
          type="number"
          min={entry.field.min}
          max={entry.field.max}
          step={entry.field.step}
          value={text}
          onChange={(event) => setValue(entry, event.target.value === "" ? "" : Number(event.target.value))}
        />
      );
    return (
      <input
        {...common}
        {...refusable}
        type={
          widget === "password" || entry.field.secret
            ? "password"
            : entry.key.toLowerCase().includes("base") || entry.key === "endpoint"
              ? "url"
              : "text"
        }
        autoComplete="off"
        placeholder={localText(entry.field.placeholder, messages)}
        value={text}
        onChange={(event) => setValue(entry, event.target.value)}
      />
    );
  };

  const requiredText = (label: string) => `${label}: ${t("services.required")}`;
  const visible = fields.filter((entry) => {
    const id = fieldId(entry.scope, entry.key);
    return shownInForm(awaitingWhen.has(id), states[id]) && entry.field.group !== "advanced";
  });
  return (
    <form
      className="flex flex-col gap-3"
      aria-label={props.formLabel}
      data-service-form={metadata.id}
      onSubmit={(event) => void save(event)}
    >
      {visible.length === 0 && <p className="m-0 text-[13px] text-muted">{t("services.noSettings")}</p>}
      {visible.map((entry) => {
        const id = fieldId(entry.scope, entry.key);
        const state = states[id];
        const label = localText(entry.field.label, messages) || entry.key;
        return (
          <Fragment key={id}>
            <Field label={label}>
              {control(entry)}
              {typeof state?.disabled === "string" && (
                <span className="text-xs text-muted">{localText(state.disabled, messages)}</span>
              )}
              {state?.disabled === true && state.preview && (
                <span className="text-xs text-muted" data-field="fixed-endpoint">
                  {t("services.fixedEndpoint")}
                </span>
              )}
              {errors[id] && (
                <span className="text-xs text-bad" role="alert">
                  {fieldMessageText(errors[id], entry.field, messages, requiredText)}
                </span>
              )}
            </Field>
            {offersDownload(entry.field) && (
              <DataFileDownloadField
                downloadKey={`${instanceId}|${id}`}
                instanceId={instanceId}
                folder={`downloads/${id}`}
                accept={acceptedExtensions(entry.field)}
                networkAllowed={(metadata.permissions ?? []).includes("network")}
                label={label}
                onPlaced={(path) => setValue(entry, path)}
              />
            )}
          </Fragment>
        );
      })}
      {/* The form's end stays in sight while the form is: Save is never below the fold.
          It sits on the window's lower edge, over the scrolling page's bottom padding. */}
      <div className="sticky -bottom-6 z-10 -mx-1 flex flex-wrap items-center gap-3 border-t border-line bg-card px-1 py-2">
        <Button type="submit" disabled={saving}>
          {saving ? t("services.saving") : t("services.save")}
        </Button>
        {unsaved && !note && (
          <span className="text-[13px] text-muted" role="status" data-field="settings-unsaved">
            {t("services.unsaved")}
          </span>
        )}
        {note && (
          <span
            className={`text-[13px] ${note.bad ? "text-bad" : "text-muted"}`}
            role={note.bad ? "alert" : "status"}
            data-field="settings-note"
          >
            {note.cause ? `${t(note.key)} ${note.cause}` : t(note.key)}
          </span>
        )}
      </div>
    </form>
  );
}
