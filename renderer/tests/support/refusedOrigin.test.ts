import { describe, expect, it } from "vitest";
import { refusedOrigin } from "./refusedOrigin";

describe("the refused origin", () => {
  // fetch fails on a bad port without connecting; the tests that use the
  // origin mean a connection that is made and refused.
  it("is one that fetch connects to and the connection is refused", async () => {
    const failure = await fetch(await refusedOrigin()).then(
      () => null,
      (error: unknown) => error,
    );
    expect((failure as { cause?: { code?: string } })?.cause?.code).toBe("ECONNREFUSED");
  });
});
