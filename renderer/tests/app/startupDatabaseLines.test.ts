// The client database's start-up lines: a failed open and each retry are
// logged as the one "[startup-database] …" text with its values in it, as the
// storage screen's diagnostics show them.
import { afterEach, describe, expect, it, vi } from "vitest";

const initDb = vi.fn<() => Promise<void>>();
vi.mock("../../src/core/db", () => ({ initDb: () => initDb() }));
vi.mock("../../src/core/startupTiming", () => ({ timedStep: (_name: string, run: () => unknown) => run() }));

const { openClientDatabase } = await import("../../src/app/clientDatabaseBoot");

afterEach(() => {
  vi.restoreAllMocks();
  delete (globalThis as { window?: unknown }).window;
});

describe("the client database's start-up lines", () => {
  it("log the failure, a failed retry and the retry that opened it", async () => {
    const written: Array<[string, string]> = [];
    for (const method of ["error", "info"] as const)
      vi.spyOn(console, method).mockImplementation((text: unknown) => {
        if (typeof text === "string" && text.startsWith("[startup-database]")) written.push([method, text]);
      });
    let retry: (() => Promise<{ ok: boolean }>) | undefined;
    (globalThis as { window?: unknown }).window = {
      __showStartupFatal: async (surface: { retry: () => Promise<{ ok: boolean }> }) => {
        retry = surface.retry;
      },
    };
    const record = {
      code: "desktop_migration_source_hash_mismatch",
      failedTransition: "3",
      lastSuccessful: "2",
      sourceHash: "a".repeat(64),
      actualHash: "b".repeat(64),
      cause: "local_database_unavailable",
    };
    initDb.mockRejectedValueOnce(record).mockRejectedValueOnce(new Error("still locked")).mockResolvedValue();
    await openClientDatabase("0.9.0");
    expect(await retry?.()).toMatchObject({ ok: false });
    expect(await retry?.()).toEqual({ ok: true });
    expect(written).toEqual([
      [
        "error",
        "[startup-database] status=failed attempt=initial code=desktop_migration_source_hash_mismatch " +
          `app_version=0.9.0 failed_transition=3 last_successful=2 expected_hash=${"a".repeat(64)} ` +
          `actual_hash=${"b".repeat(64)} cause=local_database_unavailable semanticKind=terminal-failure`,
      ],
      [
        "error",
        "[startup-database] status=failed attempt=retry code=desktop_database_init_failed app_version=0.9.0 " +
          "failed_transition=unknown last_successful=unknown expected_hash=unknown actual_hash=unknown " +
          "cause=local_database_unavailable semanticKind=terminal-failure",
      ],
      ["info", "[startup-database] status=succeeded attempt=retry app_version=0.9.0 semanticKind=terminal-result"],
    ]);
  });
});
