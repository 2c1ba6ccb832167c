import { describe, expect, it } from "vitest";
import { cutToBytes, failureDetailMaxBytes } from "../../src/app/upgradeAcceptanceReports";

describe("upgrade acceptance failure detail", () => {
  const bytes = (text: string) => new TextEncoder().encode(text).length;
  it.each([
    { name: "short text stays", text: "owner=settings", max: 2048, kept: "owner=settings" },
    { name: "exactly the limit stays", text: "a".repeat(2048), max: 2048, kept: "a".repeat(2048) },
    { name: "one byte over is cut", text: "a".repeat(2049), max: 2048, kept: "a".repeat(2048) },
    // "设" is three bytes: a cut never splits it.
    { name: "multi-byte characters are cut whole", text: "ab设置", max: 4, kept: "ab" },
    { name: "a surrogate pair is cut whole", text: "x\u{1F600}", max: 4, kept: "x" },
  ])("$name", ({ text, max, kept }) => {
    const cut = cutToBytes(text, max);
    expect(cut).toBe(kept);
    expect(bytes(cut)).toBeLessThanOrEqual(max);
  });
  it("the native limit is 2048 bytes", () => expect(failureDetailMaxBytes).toBe(2048));
});
