import { afterEach, describe, expect, it, vi } from "vitest";
import type { DerivedCache } from "../../src/core/derived_cache/derivedCache";
import type { MainExtensionRuntime } from "../../src/shared/mainExtensionRuntime";
import { settles } from "../support/settles";

// The home sections are the page's own; here only the cache matters.
vi.mock("../../src/pages/pageModules", () => ({ preloadInactiveHomeSectionsOf: async () => {} }));

afterEach(() => vi.resetModules());

describe("start-up prewarm", () => {
  it("has the main window's derived cache open its database once the runtime is there", async () => {
    const runtime = await import("../../src/shared/mainExtensionRuntime");
    const opened: string[] = [];
    const derivedCache = { openDerivedCache: async () => opened.push("open") > 0 } as unknown as DerivedCache;
    runtime.expectMainExtensionRuntime();
    const { startStartupPrewarm } = await import("../../src/app/startupPrewarm");
    await startStartupPrewarm("translate");
    expect(opened).toEqual([]);
    runtime.installMainExtensionRuntime({ derivedCache } as unknown as MainExtensionRuntime);
    await vi.waitFor(() => expect(opened).toEqual(["open"]), settles);
  });

  it("opens nothing in a window where no runtime is coming", async () => {
    const { startStartupPrewarm } = await import("../../src/app/startupPrewarm");
    await expect(startStartupPrewarm("translate")).resolves.toBeUndefined();
  });
});
