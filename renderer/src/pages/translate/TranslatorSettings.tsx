import { useState, type FormEvent } from "react";
import { getMainExtensionRuntime } from "../../shared/mainExtensionRuntime";
import { builtinExtensionId } from "../../extensions/builtin/registry";
import { materializeRuntimeConfig } from "../../extensions/runtime/extensionRuntime";
import { listCapabilityInstances, listInstances, saveInstance, secretValuesOf } from "../../extensions/instances/instanceRecords";

export const llmTranslatorExtensionId = builtinExtensionId("ai-translator");
export const llmTranslatorInstanceId = `${llmTranslatorExtensionId}#default`;
const capabilityId = "translate";

interface Form {
  provider: string;
  apiBase: string;
  apiKey: string;
  model: string;
}

function storedForm(): Form {
  const instance = listInstances().find((record) => record.id === llmTranslatorInstanceId);
  const capability = listCapabilityInstances(llmTranslatorInstanceId).find((record) => record.capabilityId === capabilityId);
  const text = (value: unknown, fallback = "") => (typeof value === "string" ? value : fallback);
  return {
    provider: text(instance?.values.provider, "openai-compatible"),
    apiBase: text(instance?.values.apiBase),
    apiKey: instance ? text(secretValuesOf(instance).apiKey) : "",
    model: text(capability?.values.model),
  };
}

// The LLM translator's connection: stored in the instance stores (the key
// with the secrets), then the running instance is configured or started.
export function TranslatorSettings(props: { onSaved: () => void }) {
  const [form, setForm] = useState<Form>(storedForm);
  const [note, setNote] = useState<{ text: string; bad: boolean } | null>(null);
  const [saving, setSaving] = useState(false);
  const field = (key: keyof Form) => ({
    value: form[key],
    onChange: (event: { target: { value: string } }) => setForm({ ...form, [key]: event.target.value }),
  });

  const save = async (event: FormEvent) => {
    event.preventDefault();
    const started = getMainExtensionRuntime();
    if (!started) return setNote({ text: "The extension runtime is not running in this window.", bad: true });
    setSaving(true);
    setNote(null);
    try {
      await started.bootstrap;
      const runtime = started.runtime;
      const metadata = runtime.getExtensionMetadata(llmTranslatorExtensionId);
      if (!metadata) throw new Error("The LLM translator is not available in this build.");
      const serviceValues = { provider: form.provider, apiBase: form.apiBase.trim(), apiKey: form.apiKey };
      await saveInstance({
        instance: { id: llmTranslatorInstanceId, extensionId: llmTranslatorExtensionId, name: "LLM translator", enabled: true },
        serviceValues,
        servicePreferences: metadata.service?.preferences,
        capability: { capabilityId, values: { model: form.model.trim() } },
      });
      if (runtime.isInstanceActive(llmTranslatorInstanceId)) {
        runtime.updateInstanceConfig(llmTranslatorInstanceId, materializeRuntimeConfig(metadata.service?.preferences, serviceValues));
      }
      else await runtime.loadAndActivateInstance(llmTranslatorExtensionId, llmTranslatorInstanceId, serviceValues);
      setNote({ text: "Saved.", bad: false });
      props.onSaved();
    } catch (error) {
      setNote({ text: `Could not save: ${error instanceof Error ? error.message : String(error)}`, bad: true });
    } finally {
      setSaving(false);
    }
  };

  return (
    <form className="vq-card vq-form" aria-label="LLM translator settings" onSubmit={(event) => void save(event)}>
      <div className="vq-card-head">
        <h2>LLM translator</h2>
      </div>
      <label>
        Provider
        <select name="provider" {...field("provider")}>
          <option value="openai-compatible">OpenAI-compatible</option>
          <option value="openai">OpenAI</option>
          <option value="anthropic">Anthropic</option>
          <option value="deepseek">DeepSeek</option>
          <option value="ollama">Ollama</option>
        </select>
      </label>
      <label>
        API base
        <input name="apiBase" type="url" placeholder="https://api.example.com/v1" {...field("apiBase")} />
      </label>
      <label>
        API key
        <input name="apiKey" type="password" autoComplete="off" {...field("apiKey")} />
      </label>
      <label>
        Model
        <input name="model" placeholder="model name" {...field("model")} />
      </label>
      <div className="vq-row">
        <button type="submit" disabled={saving}>{saving ? "Saving…" : "Save"}</button>
        {note && <span className={note.bad ? "vq-error" : "vq-muted"} role={note.bad ? "alert" : "status"} data-field="settings-note">{note.text}</span>}
      </div>
    </form>
  );
}
