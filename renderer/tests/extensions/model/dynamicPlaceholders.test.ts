import { describe, expect, it, vi } from "vitest";
import {
  languageNameForPrompt,
  promptPlaceholderValues,
  collectPlaceholderVariables,
  DynamicPlaceholderError,
  placeholderValuesFrom,
  resolveDynamicPlaceholders,
  validateDynamicPlaceholders,
} from "../../../src/extensions/model/dynamicPlaceholders";

const values = { text: "  hello world ", targetLanguage: "de", locale: "en-US", clipboard: "clip" };

describe("dynamic placeholders", () => {
  it("resolves variables and modifiers, or fails with the code and message", () => {
    const cases: Array<{
      input: string;
      values?: typeof values | object;
      out?: string;
      code?: string;
      message?: string;
    }> = [
      { input: "{text|trim|uppercase}", out: "HELLO WORLD" },
      { input: "{ text | trim }!", out: "hello world!" },
      { input: "{{text}}", out: "{text}" },
      { input: "a {{ b }} c", out: "a { b } c" },
      { input: "q={text|trim|percent-encode}", out: "q=hello%20world" },
      { input: "{text|trim|json-stringify}", out: '"hello world"' },
      { input: "{source-language}->{target-language}", out: "auto->de" },
      { input: "{locale|lowercase}", out: "en-us" },
      { input: "{clipboard}", out: "clip" },
      { input: "{text|reverse}", code: "unknown_modifier", message: "Unknown dynamic placeholder modifier reverse" },
      { input: "{word}", code: "unknown_variable", message: "Unknown dynamic placeholder variable word" },
      { input: "a } b", code: "malformed_syntax", message: "Unexpected dynamic placeholder closing brace" },
      { input: "{ }", code: "malformed_syntax", message: "Empty dynamic placeholder" },
      { input: "{text|}", code: "malformed_syntax", message: "Empty dynamic placeholder modifier" },
      { input: "{te{xt}", code: "malformed_syntax", message: "Nested dynamic placeholder opening brace" },
      { input: "{text", code: "malformed_syntax", message: "Unclosed dynamic placeholder" },
      {
        input: "{alternate-target-language}",
        code: "unavailable_variable",
        message: "Dynamic placeholder variable alternate-target-language is unavailable",
      },
      {
        input: "{clipboard}",
        values: { text: "x" },
        code: "unavailable_variable",
        message: "Dynamic placeholder variable clipboard is unavailable",
      },
      {
        input: "{text|percent-encode}",
        values: { text: "\ud800" },
        code: "modifier_failed",
        message: "Dynamic placeholder modifier percent-encode failed: URI malformed",
      },
    ];
    for (const c of cases) {
      const given = c.values ?? values;
      if (c.out !== undefined) {
        expect(resolveDynamicPlaceholders(c.input, given), c.input).toBe(c.out);
        continue;
      }
      let caught: unknown;
      try {
        resolveDynamicPlaceholders(c.input, given);
      } catch (error) {
        caught = error;
      }
      expect(caught, c.input).toBeInstanceOf(DynamicPlaceholderError);
      const error = caught as DynamicPlaceholderError;
      expect([error.name, error.code, error.message], c.input).toEqual(["DynamicPlaceholderError", c.code, c.message]);
    }
  });

  it("walks objects and lists and keeps the same value when nothing changed", () => {
    const untouched = { headers: { a: "plain" }, list: ["x", 1] };
    expect(resolveDynamicPlaceholders(untouched, values)).toBe(untouched);
    const mixed = { headers: { a: "plain", b: "{target-language}" }, list: ["{locale}", 2] };
    const resolved = resolveDynamicPlaceholders(mixed, values);
    expect(resolved).toEqual({ headers: { a: "plain", b: "de" }, list: ["en-US", 2] });
    expect(resolved.headers).not.toBe(mixed.headers);
    expect(mixed.headers.b).toBe("{target-language}");
  });

  it("collects every error of a value and the variables it uses", () => {
    const value = { a: "{word} {text|reverse}", b: ["{clipboard}", "{oops"] };
    const errors = validateDynamicPlaceholders(value, { availableVariables: ["text"] });
    expect(errors.map((error) => [error.code, error.message])).toEqual([
      ["unknown_variable", "Unknown dynamic placeholder variable word"],
      ["unknown_modifier", "Unknown dynamic placeholder modifier reverse"],
      ["unavailable_variable", "Dynamic placeholder variable clipboard is unavailable"],
      ["malformed_syntax", "Unclosed dynamic placeholder"],
    ]);
    expect(collectPlaceholderVariables(value).sort()).toEqual(["clipboard", "text", "word"]);
  });

  it("takes languages from the input, then the placeholder context, then the parameters", () => {
    const cases = [
      {
        sources: {
          input: { targetLang: " " },
          placeholderContext: { targetLanguage: "fr" },
          params: { targetLanguage: "es" },
        },
        target: "fr",
      },
      { sources: { input: { targetLang: "ja" }, placeholderContext: { targetLanguage: "fr" } }, target: "ja" },
      { sources: { params: { targetLanguage: "es" } }, target: "es" },
      { sources: {}, target: undefined },
    ];
    for (const c of cases) expect(placeholderValuesFrom(c.sources).targetLanguage).toBe(c.target);
  });
});

describe("languages in a prompt", () => {
  it("reads as their English names; auto and a code without a name stay", () => {
    const cases: Array<[string, string]> = [
      ["en", "English"],
      ["zh-Hans", "Simplified Chinese"],
      ["ja", "Japanese"],
      ["pt-BR", "Brazilian Portuguese"],
      ["auto", "auto"],
      ["not a code", "not a code"],
    ];
    for (const [code, name] of cases) expect(languageNameForPrompt(code), code).toBe(name);
    expect(promptPlaceholderValues({ text: "en", sourceLanguage: "auto", targetLanguage: "de", locale: "en" })).toEqual(
      { text: "en", sourceLanguage: "auto", targetLanguage: "German", locale: "en" },
    );
  });
});

describe("languages in a prompt, named again", () => {
  it("give the same names on every call without building a new formatter each time", () => {
    const codes = ["fr", "zh-Hant", "not a code", "auto"];
    const first = codes.map(languageNameForPrompt);
    const built = vi.spyOn(Intl, "DisplayNames");
    try {
      for (let round = 0; round < 3; round += 1) expect(codes.map(languageNameForPrompt)).toEqual(first);
      expect(promptPlaceholderValues({ sourceLanguage: "fr", targetLanguage: "de" })).toEqual({
        sourceLanguage: "French",
        targetLanguage: "German",
      });
      expect(built).not.toHaveBeenCalled();
    } finally {
      built.mockRestore();
    }
    expect(first).toEqual(["French", "Traditional Chinese", "not a code", "auto"]);
  });
});
