import { afterAll, describe, expect, it } from "vitest";
import {
  emptyChoiceLabel,
  errorsAfterEdit,
  evaluateFieldStates,
  fieldMessageText,
  formFieldsOf,
  localText,
  refusalText,
  fieldsAwaitingWhen,
  refusalsAskedAgain,
  shownChoice,
  shownInForm,
  validateFields,
  type FieldMessage,
} from "../../src/pages/services/manifestFields";
import { setUiLanguage, t, uiLanguages } from "../../src/core/i18n/textCatalogue";
import type { ExtensionMetadata } from "../../src/extensions/runtime/types";

const metadata = {
  id: "ext",
  capabilities: [
    {
      id: "translate",
      preferences: {
        model: {
          label: "%field.model%",
          type: "text",
          schema: { type: "string" },
          control: { widget: "text" },
          required: true,
        },
      },
    },
  ],
  service: {
    preferences: {
      provider: {
        label: "%field.provider%",
        type: "select",
        schema: { type: "string" },
        control: { widget: "select" },
        options: [{ value: "openai", label: "OpenAI" }],
      },
      apiBase: {
        label: "%field.apiBase%",
        type: "text",
        schema: { type: "string" },
        control: { widget: "text" },
        deps: ["provider"],
        hasPreview: true,
      },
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
    const values = {
      service: { provider: "openai", apiBase: "http://typed.example" },
      capabilities: { translate: { model: "" } },
    };
    const states = await evaluateFieldStates(host, formFieldsOf(metadata), values);
    expect(states.apiBase).toEqual({ shown: true, disabled: true, preview: "https://api.openai.com/v1", error: null });
    // Fields without callbacks are not asked.
    expect(calls.every((call) => call.endsWith(":apiBase"))).toBe(true);
    const errors = await validateFields(host, formFieldsOf(metadata), values, states);
    expect(errors).toEqual({ "translate.model": { kind: "required" } });
  });

  interface OptionsCase {
    name: string;
    answer: unknown;
    options: unknown;
  }
  const thinkingMetadata = {
    id: "ext",
    capabilities: [
      {
        id: "translate",
        preferences: {
          thinking: {
            label: "Thinking",
            type: "select",
            schema: { type: "string" },
            control: { widget: "select" },
            options: [],
            deps: ["model"],
          },
        },
      },
    ],
    service: { preferences: {} },
  } as unknown as ExtensionMetadata;
  const optionCases: OptionsCase[] = [
    {
      name: "the script's choices for a model",
      answer: [
        { value: "off", label: "Off" },
        { value: "high", label: "High (model default)" },
        { value: "x", label: "x — Saved setting unavailable", disabled: true },
      ],
      options: [
        { value: "off", label: "Off" },
        { value: "high", label: "High (model default)" },
        { value: "x", label: "x — Saved setting unavailable", disabled: true },
      ],
    },
    {
      name: "the choice it shows while unset, when that choice can be picked",
      answer: [
        { value: "server-managed", label: "Unknown (use service default)", initialWhenUnset: true },
        { value: "x", label: "x — Saved setting unavailable", disabled: true, initialWhenUnset: true },
      ],
      options: [
        { value: "server-managed", label: "Unknown (use service default)", initialWhenUnset: true },
        { value: "x", label: "x — Saved setting unavailable", disabled: true },
      ],
    },
    { name: "no choices before a model is entered", answer: [], options: undefined },
    { name: "a failed callback", answer: new Error("no script"), options: undefined },
  ];
  it.each(optionCases)("a select with callbacks takes $name", async ({ answer, options }) => {
    const host = {
      call: async (method: string) => {
        if (method === "capabilityPreference.options") {
          if (answer instanceof Error) throw answer;
          return answer;
        }
        if (method === "capabilityPreference.disabled") return "Select or enter a model first.";
        return true;
      },
    };
    const states = await evaluateFieldStates(host, formFieldsOf(thinkingMetadata), {
      service: {},
      capabilities: { translate: { model: "" } },
    });
    expect(states["translate.thinking"]?.options).toEqual(options);
    expect(states["translate.thinking"]?.disabled).toBe("Select or enter a model first.");
  });
});

describe("a field the form shows", () => {
  const answered = (shown: boolean) => ({ shown, disabled: false, preview: null, error: null });
  it.each([
    { name: "whose script decides waits for its answer", hasWhen: true, state: undefined, shown: false },
    { name: "whose script says shown is shown", hasWhen: true, state: answered(true), shown: true },
    { name: "whose script says hidden stays hidden", hasWhen: true, state: answered(false), shown: false },
    { name: "without a script's say is shown at once", hasWhen: undefined, state: undefined, shown: true },
    { name: "without a script's say is hidden by an answer", hasWhen: undefined, state: answered(false), shown: false },
  ])("$name", ({ hasWhen, state, shown }) => {
    const field = { control: { widget: "switch" }, ...(hasWhen ? { hasWhen } : {}) };
    const awaiting = fieldsAwaitingWhen([{ scope: { kind: "service" }, key: "legacy", field } as never]);
    expect(shownInForm(awaiting.has("legacy"), state)).toBe(shown);
  });

  it("asks the script about a field only its `when` decides", async () => {
    const legacy = {
      id: "ext",
      capabilities: [
        {
          id: "translate",
          preferences: {
            legacyMode: {
              label: "Legacy",
              type: "boolean",
              schema: { type: "boolean" },
              control: { widget: "switch" },
              hasWhen: true,
            },
          },
        },
      ],
    } as unknown as ExtensionMetadata;
    const host = { call: async (method: string) => (method === "capabilityPreference.when" ? false : null) };
    const states = await evaluateFieldStates(host, formFieldsOf(legacy), { service: {}, capabilities: {} });
    expect(states["translate.legacyMode"]?.shown).toBe(false);
  });
});

describe("the choice a select shows", () => {
  const choices = [
    { value: "off", label: "Off" },
    { value: "high", label: "High (model default)", initialWhenUnset: true },
  ];
  it.each([
    { name: "unset, the choice marked for it", value: "", options: choices, shown: "high" },
    { name: "set, its own value", value: "off", options: choices, shown: "off" },
    { name: "set to a value not offered, that value", value: "x", options: choices, shown: "x" },
    { name: "unset without a marked choice, nothing", value: "", options: choices.slice(0, 1), shown: "" },
  ])("$name", ({ value, options, shown }) => {
    expect(shownChoice(value, options)).toBe(shown);
  });
});

describe("an empty select", () => {
  it.each([
    {
      name: "fixed with a reason leaves the reason to the line beneath",
      disabled: "Select or enter a model first.",
      label: "",
    },
    { name: "fixed without a reason says there is nothing to choose", disabled: true, label: "Nothing to choose yet" },
    { name: "open says there is nothing to choose", disabled: false, label: "Nothing to choose yet" },
  ])("$name", ({ disabled, label }) => {
    const state = { shown: true, disabled, preview: null, error: null };
    expect(emptyChoiceLabel(state, "Nothing to choose yet")).toBe(label);
  });
});

// A script that words its refusals in the language its instance started with.
function wordingScript(language: { now: string }) {
  const asked: Array<Record<string, unknown>> = [];
  return {
    asked,
    call: async (method: string, params: Record<string, unknown>) => {
      if (method !== "fields.validate") return true;
      asked.push(params);
      if (params.fieldKey !== "apiBase" || params.value !== "http://bad") return null;
      return language.now === "ja" ? "このアドレスは使えません。" : "This address cannot be used.";
    },
  };
}

describe("a form's messages after a language switch", () => {
  const fields = formFieldsOf(metadata);
  const byKey = (key: string) => fields.find((entry) => entry.key === key)!.field;
  const values = { service: { provider: "openai", apiBase: "http://bad" }, capabilities: { translate: { model: "" } } };
  const required = (language: string) => (label: string) => `${label}: ${language === "ja" ? "必須" : "required"}`;

  it("says the same messages of the same fields in the new language", async () => {
    const language = { now: "en" };
    const script = wordingScript(language);
    const errors = await validateFields(script, fields, values, {});
    const words = (found: Record<string, FieldMessage>, messages: Record<string, string>, lang: string) =>
      Object.fromEntries(
        Object.entries(found).map(([id, message]) => [
          id,
          fieldMessageText(message, byKey(id.replace("translate.", "")), messages, required(lang)),
        ]),
      );
    expect(words(errors, { "field.model": "Model" }, "en")).toEqual({
      apiBase: "This address cannot be used.",
      "translate.model": "Model: required",
    });
    // The instance started again in the new language is asked what it was asked at the save.
    language.now = "ja";
    const again = await refusalsAskedAgain(script, errors);
    expect(script.asked.at(-1)).toEqual(script.asked[script.asked.length - 2]);
    expect(words(again, { "field.model": "モデル" }, "ja")).toEqual({
      apiBase: "このアドレスは使えません。",
      "translate.model": "モデル: 必須",
    });
  });

  it("keeps a refusal's words when its validator no longer answers", async () => {
    const errors = await validateFields(wordingScript({ now: "en" }), fields, values, {});
    const failing = {
      call: async () => {
        throw new Error("gone");
      },
    };
    expect(await refusalsAskedAgain(failing, errors)).toEqual(errors);
    expect(await refusalsAskedAgain(undefined, errors)).toEqual(errors);
  });
});

describe("a field's message after the field is edited", () => {
  const [provider, , model] = formFieldsOf(metadata);
  const shown: Record<string, FieldMessage> = {
    "translate.model": { kind: "required" },
    provider: { kind: "refused", verdict: "Unknown provider", asked: { fieldKey: "provider", config: {}, value: "x" } },
  };
  it.each([
    { name: "a required field filled in loses its message", edited: model!, value: "gpt-4o", gone: "translate.model" },
    { name: "a required field still empty keeps it", edited: model!, value: "", gone: null },
    { name: "a field a validator refused loses it on any edit", edited: provider!, value: "openai", gone: "provider" },
  ])("$name", ({ edited, value, gone }) => {
    const next = errorsAfterEdit(shown, edited, value);
    const expected: Record<string, FieldMessage> = { ...shown };
    if (gone) delete expected[gone];
    expect(next).toEqual(expected);
  });
});

describe("the words for a value the browser refuses", () => {
  const none = { typeMismatch: false, rangeUnderflow: false, rangeOverflow: false, stepMismatch: false };
  const field = { min: 1, max: 64, step: 1 };
  afterAll(() => setUiLanguage("en"));

  it.each([
    {
      name: "an address that is not a whole one",
      refusal: { typeMismatch: true },
      text: "Enter a whole address, such as https://example.com/v1.",
    },
    { name: "a number below the least", refusal: { rangeUnderflow: true }, text: "Enter 1 or more." },
    { name: "a number above the most", refusal: { rangeOverflow: true }, text: "Enter 64 or less." },
    { name: "a number between the steps", refusal: { stepMismatch: true }, text: "Enter a value in steps of 1." },
    { name: "nothing the form names", refusal: {}, text: null },
  ])("names $name", async ({ refusal, text }) => {
    await setUiLanguage("en");
    expect(refusalText({ ...none, ...refusal }, field, t)).toBe(text);
  });

  it("leaves a range to the browser when the field declares no bound", () => {
    expect(refusalText({ ...none, rangeUnderflow: true }, {}, t)).toBeNull();
  });

  it("speaks every shipped language, not the browser's", async () => {
    await setUiLanguage("en");
    const english = refusalText({ ...none, typeMismatch: true }, field, t);
    for (const language of uiLanguages.filter((each) => each !== "en")) {
      await setUiLanguage(language);
      const text = refusalText({ ...none, typeMismatch: true }, field, t);
      expect(text, language).not.toBe(english);
      expect(text, language).toContain("https://example.com/v1");
      expect(refusalText({ ...none, rangeOverflow: true }, field, t), language).toContain("64");
    }
  });
});
