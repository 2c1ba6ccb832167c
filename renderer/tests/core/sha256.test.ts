import { describe, expect, it } from "vitest";
import { sha256HexNow } from "../../src/core/sha256";
import { sha256Hex } from "../../src/core/bytes";

describe("SHA-256 in the caller's turn", () => {
  it("gives the browser digest's hexadecimal for every padding boundary and for multibyte text", async () => {
    const texts = [
      "",
      "abc",
      "Hello world!",
      "é日本語🙂",
      // Blocks end at 64 bytes and the length needs 9: 55, 56 and 64 bytes are the edges.
      ...[1, 54, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000].map((length) => "x".repeat(length)),
      JSON.stringify({ provider: "host:language-detection:windows-els", platform: "windows", text: "a\u0000b" }),
    ];
    for (const text of texts) expect(sha256HexNow(text), JSON.stringify(text)).toBe(await sha256Hex(text));
    expect(sha256HexNow("abc")).toBe("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  });
});
