import { describe, expect, it } from "vitest";
import { evaluateFieldStates, formFieldsOf, localText, validateFields } from "../../src/pages/services/manifestFields";
import type { ExtensionMetadata } from "../../src/extensions/runtime/types";

const metadata = {
  id: "ext",
  capabilities: [{ id: "translate", preferences: { model: { label: "%field.model%", type: "text", schema: { type: "string" }, control: { widget: "text" }, required: true } } }],
  service: {
    preferences: {
      provider: { label: "%field.provider%", type: "select", schema: { type: "string" }, control: { widget: "select" }, options: [{ value: "openai", label: "OpenAI" }] },
      apiBase: { label: "%field.apiBase%", type: "text", schema: { type: "string" }, control: { widget: "text" }, deps: ["provider"], hasPreview: true },
      headers: { label: "Headers", type: "list", schema: { type: "array" }, control: { widget: "list" } },
    },
  },
} as unknown as ExtensionMetadata;

describe("settings generated from a manifest", () => {
  it("takes the fields it can show and names them from the extension's texts", () => {
    expect(formFieldsOf(metadata).map((entry) => entry.key)).toEqual(["provider", "apiBase", "model"]);
    expect(localText("%field.apiBase%", { "field.apiBase": "API Base URL" })).toBe("API Base URL");
    expect(localText("%missing%", {})).toBe("missing");
  });

  it("shows a fixed endpoint as a disabled field with the preset's address", async () => {
    const calls: string[] = [];
    const host = {
      call: async (method: string, params: Record<string, unknown>) => {
        calls.push(`${method}:${String(params.fieldKey)}`);
        const fixed = (params.config as Record<string, unknown>)?.provider === "openai";
        if (method === "fields.disabled") return fixed;
        if (method === "fields.preview") return fixed ? "https://api.openai.com/v1" : null;
        return true;
      },
    };
    const values = { service: { provider: "openai", apiBase: "http://typed.example" }, capabilities: { translate: { model: "" } } };
    const states = await evaluateFieldStates(host, formFieldsOf(metadata), values);
    expect(states.apiBase).toEqual({ shown: true, disabled: true, preview: "https://api.openai.com/v1", error: null });
    // Fields without callbacks are not asked.
    expect(calls.every((call) => call.endsWith(":apiBase"))).toBe(true);
    const errors = await validateFields(host, formFieldsOf(metadata), values, states, (label) => `${label} is required`, { "field.model": "Model" });
    expect(errors).toEqual({ "translate.model": "Model is required" });
  });
});
