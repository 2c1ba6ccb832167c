import { describe, expect, it } from "vitest";
import { nativeOcrService, resolveOcrService } from "../../src/shared/ocrServiceResolution";

const native = nativeOcrService({
  languages: [
    { code: "en-US", label: "English (United States)" },
    { code: "zh-Hans-CN", label: "" },
    { code: "en-US", label: "twice" },
    { label: "no code" },
  ],
});

describe("OCR service resolution", () => {
  it("offers automatic recognition and each installed language once", () => {
    expect(native.modes).toEqual([
      { value: "auto", label: "auto" },
      { value: "en-US", label: "English (United States)" },
      { value: "zh-Hans-CN", label: "zh-Hans-CN" },
    ]);
    // An engine that could not list its languages still reads automatically.
    expect(nativeOcrService(null).modes).toEqual([{ value: "auto", label: "auto" }]);
  });

  it("picks the requested service and language, else the default and automatic", () => {
    const cases: { request: Parameters<typeof resolveOcrService>[1]; outcome: Record<string, unknown> }[] = [
      { request: {}, outcome: { ok: true, mode: { value: "auto" }, warnings: [] } },
      { request: { serviceId: "native", lang: "EN-us" }, outcome: { ok: true, mode: { value: "en-US" } } },
      {
        request: { lang: "zh" },
        outcome: { ok: true, mode: { value: "zh-Hans-CN" }, warnings: ["recognition mode zh read as zh-Hans-CN"] },
      },
      { request: { lang: "ko" }, outcome: { ok: false, failure: { kind: "mode_unavailable", lang: "ko" } } },
      {
        request: { serviceId: "tencent" },
        outcome: { ok: false, serviceId: "tencent", failure: { kind: "no_service", message: "service=tencent" } },
      },
    ];
    for (const c of cases)
      expect(resolveOcrService([native], c.request), JSON.stringify(c.request)).toMatchObject(c.outcome);
    expect(resolveOcrService([], {})).toEqual({ ok: false, serviceId: null, failure: { kind: "no_service" } });
  });

  it("reads automatically on a service without an automatic mode in its own default", () => {
    const extension = {
      id: "ext:vision",
      source: "extension" as const,
      modes: [
        { value: "latin", label: "Latin" },
        { value: "cjk", label: "CJK" },
      ],
    };
    expect(resolveOcrService([native, extension], { serviceId: "ext:vision" })).toMatchObject({
      ok: true,
      mode: { value: "latin" },
    });
    expect(resolveOcrService([native, extension], { serviceId: "ext:vision", lang: "cjk" })).toMatchObject({
      ok: true,
      mode: { value: "cjk" },
    });
  });
});
