import { describe, expect, it } from "vitest";
import { builtinTranslations, bundledFiles, discoverBuiltinExtensions } from "../../../src/extensions/builtin/registry";
import { uiLanguages } from "../../../src/core/i18n/textCatalogue";
import { ExtensionHarness } from "./harness/sandboxHarness";

const { extensions, problems } = discoverBuiltinExtensions();
const outputTypes = [
  "text",
  "content",
  "image",
  "json",
  "void",
  "translation-result",
  "ocr-result",
  "language-detection-result",
];
const inputTypes = [
  "text",
  "image",
  "json",
  "void",
  "any",
  "translation-result",
  "ocr-result",
  "language-detection-result",
];
const knownPermissions = ["network", "audio", "open-url", "local-process", "clipboard-read", "clipboard-write"];

function messageKeysOf(value: unknown, out = new Set<string>()): Set<string> {
  if (typeof value === "string") {
    const match = /^%(.+)%$/.exec(value);
    if (match) out.add(match[1]);
  } else if (Array.isArray(value)) value.forEach((v) => messageKeysOf(v, out));
  else if (value && typeof value === "object") Object.values(value).forEach((v) => messageKeysOf(v, out));
  return out;
}

describe("the built-in set", () => {
  it("pairs every folder with its script, its icon and its English messages", () => {
    expect(problems).toEqual([]);
    expect(extensions.length).toBeGreaterThanOrEqual(20);
    for (const e of extensions) {
      expect(e.manifest.author, e.folder).toBe("Vel Quist");
      expect(e.manifest.manifestVersion, e.folder).toBe(1);
      expect(e.translations.en, `${e.folder} has English messages`).toBeDefined();
      expect(e.manifest.icon, e.folder).not.toMatch(/^\.\//);
    }
  });

  it("declares capabilities the runtime can check and permissions the sandbox knows", () => {
    for (const e of extensions) {
      for (const p of e.manifest.permissions ?? []) expect(knownPermissions, `${e.folder} ${p}`).toContain(p);
      const ids = new Set<string>();
      for (const c of e.manifest.capabilities ?? []) {
        const id = String(c.id);
        expect(ids.has(id), `${e.folder} duplicate ${id}`).toBe(false);
        ids.add(id);
        expect(outputTypes, `${e.folder}.${id} output`).toContain(c.output ?? "void");
        if (c.input !== undefined) expect(inputTypes, `${e.folder}.${id} input`).toContain(c.input);
        if (c.kind === "ocr")
          expect(["plain-text", "spatial-text"], `${e.folder}.${id} layout`).toContain(c.resultLayout);
      }
    }
  });

  it("every message key a manifest or script uses exists in its English table", () => {
    for (const e of extensions) {
      const raw = bundledFiles.manifests[`./${e.folder}/manifest.json`];
      const used = messageKeysOf(raw);
      const body = bundledFiles.bodies[`./${e.folder}/script.js`];
      for (const m of body.matchAll(/translate\(ctx, "([^"]+)"\s*[,)]/g)) used.add(m[1]);
      const table = e.translations.en;
      const missing = [...used].filter((key) => !(key in table));
      expect(missing, e.folder).toEqual([]);
    }
  });

  it("every script loads as a classic script and registers handlers for each declared capability", () => {
    for (const e of extensions) {
      const harness = ExtensionHarness.load(e.sourceCode, { instanceId: `${e.extensionId}#check` });
      const handlers = (harness.handlers.capabilities ?? {}) as Record<string, unknown>;
      for (const c of e.manifest.capabilities ?? []) {
        const handler = handlers[String(c.id)] as { run?: unknown } | ((...a: unknown[]) => unknown) | undefined;
        const runnable = typeof handler === "function" || typeof handler?.run === "function";
        expect(runnable, `${e.folder}.${String(c.id)}`).toBe(true);
      }
    }
  });

  it("keeps no credential literal in a script: keys come from settings", () => {
    for (const e of extensions) {
      const body = bundledFiles.bodies[`./${e.folder}/script.js`];
      // 32 or more letters and digits in one string literal would be an embedded key.
      expect(body.match(/"[A-Za-z0-9]{32,}"/g) ?? [], e.folder).toEqual([]);
    }
  });

  it("gives every built-in a table in each interface language with English's keys and placeholders", () => {
    const placeholdersOf = (text: string) => (text.match(/\{\{?\w+\}?\}/g) ?? []).sort();
    for (const e of extensions) {
      const english = e.translations.en;
      for (const locale of uiLanguages) {
        const table = e.translations[locale];
        expect(table, `${e.folder} ${locale}`).toBeDefined();
        if (!table) continue;
        // A default prompt goes to the model as written, so it may stay English.
        const expected = Object.keys(english).filter((k) => k in table || !/promptDefault$/i.test(k));
        expect(Object.keys(table).sort(), `${e.folder} ${locale} keys`).toEqual(expected.sort());
        for (const [key, text] of Object.entries(table)) {
          expect(typeof text, `${e.folder} ${locale} ${key}`).toBe("string");
          expect(text.trim(), `${e.folder} ${locale} ${key} empty`).not.toBe("");
          expect(placeholdersOf(text), `${e.folder} ${locale} ${key} placeholders`).toEqual(
            placeholdersOf(english[key] ?? ""),
          );
        }
      }
    }
  });

  it("picks a UI language's table, falling back to English key by key", () => {
    const ai = extensions.find((x) => x.manifest.id === "ai-translator")!;
    const cases: Array<[string, string]> = [
      ["zh-CN", "API 密钥无效"],
      ["zh-TW", "API 金鑰無效"],
      ["zh-Hant-HK", "API 金鑰無效"],
      ["ja-JP", "API キーが無効です"],
      ["ko", "API 키가 올바르지 않습니다"],
      ["fr-FR", "Invalid API key"],
    ];
    for (const [locale, text] of cases) expect(builtinTranslations(ai, locale)["error.invalidKey"], locale).toBe(text);
    expect(builtinTranslations(ai, "ja").systemPromptDefault).toBe(ai.translations.en.systemPromptDefault);
  });
});
