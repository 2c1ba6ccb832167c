import { describe, expect, it } from "vitest";
import { buildCommandMap, camelCaseKey, commands } from "../../src/core/commandMap";
import { nativeCommandNames, unbackedCommandNames } from "../../src/core/commandNames";

describe("command map", () => {
  it("keys are the camelCase form of the native names", () => {
    const cases: Array<[string, string]> = [
      ["report_window_interactive_ready", "reportWindowInteractiveReady"],
      ["storage_ready", "storageReady"],
      ["main_window_ready", "mainWindowReady"],
      ["qr_detect", "qrDetect"],
      ["extension_http_fallback_read_body", "extensionHttpFallbackReadBody"],
      ["debug_log", "debugLog"],
    ];
    for (const [name, key] of cases) {
      expect(camelCaseKey(name)).toBe(key);
      expect((commands as unknown as Record<string, string>)[key]).toBe(name);
    }
  });

  it("maps the one shortened key to its managed command", () => {
    expect(commands.finalizeCursorRegionOcr).toBe("finalize_cursor_region_ocr_managed");
    expect("finalizeCursorRegionOcrManaged" in commands).toBe(false);
  });

  it("holds every native name exactly once and the keys without a native command", () => {
    const values = Object.values(commands);
    for (const name of nativeCommandNames) expect(values.filter((v) => v === name)).toHaveLength(1);
    expect(commands.debugCapsuleTrigger).toBe("debug_capsule_trigger");
    expect(commands.restoreTrayStatusItemFocus).toBe("restore_tray_status_item_focus");
    expect(Object.isFrozen(commands)).toBe(true);
  });

  it("keeps the keys it knows are unbacked out of the native command table", () => {
    expect(unbackedCommandNames.length).toBeGreaterThan(0);
    for (const name of unbackedCommandNames) expect(nativeCommandNames as readonly string[]).not.toContain(name);
  });

  it("refuses names that are not snake_case or that fold to one key", () => {
    expect(() => buildCommandMap(["storageReady"])).toThrow(/not snake_case/);
    expect(() => buildCommandMap(["storage__ready"])).toThrow(/not snake_case/);
    expect(() => buildCommandMap(["a_b", "a_b"])).toThrow(/share the key aB/);
  });
});
