// An installed extension's message tables: read from its package's locales/
// when it is registered, and read again in the new language after a switch;
// the pages that name its texts read the same tables, and its name and
// description follow them.
import { describe, expect, it, vi } from "vitest";

const files: Record<string, string> = {
  "manifest.json": JSON.stringify({
    id: "pagereader",
    name: "%name%",
    description: "%description%",
    version: "1.0.0",
    capabilities: [],
  }),
  "main.js": "defineExtension(__velquistManifest, {});",
  "locales/en.json": JSON.stringify({
    name: "Page Reader",
    description: "Reads pages",
    "mode.latin": "Latin script",
    "mode.cjk": "CJK",
  }),
  "locales/ja.json": JSON.stringify({ name: "ページ リーダー", "mode.latin": "ラテン文字" }),
  "locales/zh.json": JSON.stringify({ "mode.latin": "拉丁字母", "mode.cjk": "中日韩", description: "读页面" }),
  "locales/zh-Hant.json": JSON.stringify({ "mode.latin": "拉丁字母（繁）" }),
};
// A table asked for can be held back, to answer two switches out of order.
const held = new Map<string, Promise<void>>();
vi.mock("../../../src/core/bridge", async (original) => ({
  ...(await original<typeof import("../../../src/core/bridge")>()),
  invoke: async (command: string, args: { fileName?: string }) => {
    await held.get(args.fileName ?? "");
    const text = command === "extensionReadExternal" ? files[args.fileName ?? ""] : undefined;
    if (text === undefined) throw new Error(`no ${args.fileName}`);
    return text;
  },
}));

const { installedTranslations, registerInstalled, retranslateInstalled } = await import(
  "../../../src/extensions/packages/installedExtensions"
);
const { extensionMessages } = await import("../../../src/pages/services/extensionMessages");
const { onInstalledTranslationsChange } = await import("../../../src/extensions/model/installedMessages");

const extensionId = "extension:community/pagereader";

async function registered() {
  const metadata = new Map<string, Record<string, unknown>>();
  const host = {
    runtime: {
      registerStaticExtension: (id: string, manifest: Record<string, unknown>) => metadata.set(id, { ...manifest, id }),
      getExtensionMetadata: (id: string) => metadata.get(id),
    },
    uiLanguage: () => "en",
    log: { step() {}, degraded() {}, safetyRejected() {} },
    warn() {},
  };
  await registerInstalled(host as never, { extensionId, scope: "community", localId: "pagereader" });
  return () => metadata.get(extensionId)!;
}

describe("an installed extension's message tables", () => {
  it("follow the interface language, each over its base language over English, for the VMs and the pages", async () => {
    const shown = await registered();
    let told = 0;
    const stop = onInstalledTranslationsChange(() => (told += 1));
    const cases: [string, Record<string, string>][] = [
      ["ja", { name: "ページ リーダー", description: "Reads pages", "mode.latin": "ラテン文字", "mode.cjk": "CJK" }],
      ["zh-Hant", { name: "Page Reader", description: "读页面", "mode.latin": "拉丁字母（繁）", "mode.cjk": "中日韩" }],
      ["ko", { name: "Page Reader", description: "Reads pages", "mode.latin": "Latin script", "mode.cjk": "CJK" }],
    ];
    expect(installedTranslations(extensionId)).toEqual(cases[2]![1]);
    expect(extensionMessages(extensionId, "en")).toEqual(cases[2]![1]);
    for (const [language, table] of cases) {
      const before = told;
      await retranslateInstalled(language);
      expect(installedTranslations(extensionId), language).toEqual(table);
      // The settings form, the service names and the capability names read the same table...
      expect(extensionMessages(extensionId, language), language).toEqual(table);
      // ...the pages that show them are told, and the name and description follow.
      expect(told, language).toBeGreaterThan(before);
      expect([shown().name, shown().description], language).toEqual([table.name, table.description]);
    }
    stop();
  });

  it("keep the last switch's tables when an earlier switch's answer comes after it", async () => {
    const shown = await registered();
    let answer: () => void = () => {};
    held.set("locales/ja.json", new Promise<void>((done) => (answer = done)));
    const japanese = retranslateInstalled("ja");
    await retranslateInstalled("en");
    answer();
    await japanese;
    held.clear();
    expect(installedTranslations(extensionId)?.name).toBe("Page Reader");
    expect(shown().name).toBe("Page Reader");
  });
});
