// An installed extension's message tables: read from its package's locales/
// when it is registered, and read again in the new language after a switch.
import { describe, expect, it, vi } from "vitest";

const files: Record<string, string> = {
  "manifest.json": JSON.stringify({ id: "pagereader", name: "%name%", version: "1.0.0", capabilities: [] }),
  "main.js": "defineExtension(__velquistManifest, {});",
  "locales/en.json": JSON.stringify({ name: "Page Reader", "mode.latin": "Latin script", "mode.cjk": "CJK" }),
  "locales/ja.json": JSON.stringify({ name: "ページ リーダー", "mode.latin": "ラテン文字" }),
  "locales/zh.json": JSON.stringify({ "mode.latin": "拉丁字母", "mode.cjk": "中日韩" }),
  "locales/zh-Hant.json": JSON.stringify({ "mode.latin": "拉丁字母（繁）" }),
};
vi.mock("../../../src/core/bridge", async (original) => ({
  ...(await original<typeof import("../../../src/core/bridge")>()),
  invoke: async (command: string, args: { fileName?: string }) => {
    const text = command === "extensionReadExternal" ? files[args.fileName ?? ""] : undefined;
    if (text === undefined) throw new Error(`no ${args.fileName}`);
    return text;
  },
}));

const { installedTranslations, registerInstalled, retranslateInstalled } = await import(
  "../../../src/extensions/packages/installedExtensions"
);

describe("an installed extension's message tables", () => {
  it("follow the interface language, each over its base language over English", async () => {
    const registered: unknown[] = [];
    const host = {
      runtime: { registerStaticExtension: (...args: unknown[]) => registered.push(args) },
      uiLanguage: () => "en",
      log: { step() {}, degraded() {}, safetyRejected() {} },
      warn() {},
    };
    const extensionId = "extension:community/pagereader";
    await registerInstalled(host as never, { extensionId, scope: "community", localId: "pagereader" });
    expect(registered).toHaveLength(1);
    const cases: [string, Record<string, string>][] = [
      ["ja", { name: "ページ リーダー", "mode.latin": "ラテン文字", "mode.cjk": "CJK" }],
      ["zh-Hant", { name: "Page Reader", "mode.latin": "拉丁字母（繁）", "mode.cjk": "中日韩" }],
      ["ko", { name: "Page Reader", "mode.latin": "Latin script", "mode.cjk": "CJK" }],
    ];
    expect(installedTranslations(extensionId)).toEqual(cases[2]![1]);
    for (const [language, table] of cases) {
      await retranslateInstalled(language);
      expect(installedTranslations(extensionId), language).toEqual(table);
    }
  });
});
