import { describe, expect, it } from "vitest";
import { loadModule } from "../../src/core/moduleLoader";

describe("module loader", () => {
  it("loads each identifier once for every caller and forgets a failed load", async () => {
    let loads = 0;
    const load = async () => ({ value: ++loads });
    const [a, b] = await Promise.all([loadModule("shared-once", load), loadModule("shared-once", load)]);
    expect(a).toBe(b);
    expect(loads).toBe(1);

    let attempts = 0;
    const flaky = async () => {
      attempts += 1;
      if (attempts === 1) throw new Error("chunk missing");
      return "loaded";
    };
    await expect(loadModule("flaky", flaky)).rejects.toThrow("chunk missing");
    await expect(loadModule("flaky", flaky)).resolves.toBe("loaded");
    expect(attempts).toBe(2);
  });
});
