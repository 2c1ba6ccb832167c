import { initDb } from "../core/db";
import { log } from "../core/log";
import { timedStep } from "../core/startupTiming";
import type { UpgradeAcceptanceReports } from "./upgradeAcceptanceReports";

export interface DatabaseFailureRecord {
  readonly code: string;
  readonly appVersion: string;
  readonly lastSuccessful: string;
  readonly failedTransition: string;
  readonly sourceHash: string;
  readonly actualSourceHash: string;
  readonly cause: string;
}

const recordKeys = ["actualHash", "cause", "code", "failedTransition", "lastSuccessful", "sourceHash"];
const hash = /^[0-9a-f]{64}$/;
const decimal = /^[0-9]+$/;

// The client database's migration failure codes.
const migrationCodes = new Set([
  "desktop_database_init_failed",
  "desktop_database_schema_postcondition_failed",
  "desktop_migration_apply_failed",
  "desktop_migration_checksum_mismatch",
  "desktop_migration_duplicate_version",
  "desktop_migration_failed_ledger_row",
  "desktop_migration_future_version",
  "desktop_migration_identity_mismatch",
  "desktop_migration_ledger_gap",
  "desktop_migration_ledger_invalid",
  "desktop_migration_ledger_missing_nonempty",
  "desktop_migration_source_hash_mismatch",
  "desktop_migration_source_invalid",
  "desktop_migration_source_sequence_invalid",
  "desktop_migration_transaction_control_forbidden",
  "desktop_migration_v1_checksum_invalid",
]);

// The record the error carries when it is well formed; the generic one
// otherwise.
export function databaseFailureRecord(error: unknown, appVersion: string): DatabaseFailureRecord {
  const record = error as Record<string, unknown> | null;
  const wellFormed =
    !!record &&
    typeof record === "object" &&
    Object.keys(record).sort().join(",") === recordKeys.join(",") &&
    record.cause === "local_database_unavailable" &&
    typeof record.code === "string" &&
    migrationCodes.has(record.code) &&
    typeof record.failedTransition === "string" &&
    decimal.test(record.failedTransition) &&
    typeof record.lastSuccessful === "string" &&
    (record.lastSuccessful === "none" || decimal.test(record.lastSuccessful)) &&
    typeof record.sourceHash === "string" &&
    hash.test(record.sourceHash) &&
    typeof record.actualHash === "string" &&
    (record.actualHash === "invalid" || hash.test(record.actualHash));
  if (!wellFormed) {
    return {
      code: "desktop_database_init_failed",
      appVersion,
      lastSuccessful: "unknown",
      failedTransition: "unknown",
      sourceHash: "unknown",
      actualSourceHash: "unknown",
      cause: "local_database_unavailable",
    };
  }
  return {
    code: record.code as string,
    appVersion,
    lastSuccessful: record.lastSuccessful as string,
    failedTransition: record.failedTransition as string,
    sourceHash: record.sourceHash as string,
    actualSourceHash: record.actualHash as string,
    cause: record.cause as string,
  };
}

export function databaseDiagnostics(failure: DatabaseFailureRecord): string {
  return [
    `code=${failure.code}`,
    `app_version=${failure.appVersion}`,
    `last_successful=${failure.lastSuccessful}`,
    `failed_transition=${failure.failedTransition}`,
    `source_hash=${failure.sourceHash}`,
    `actual_hash=${failure.actualSourceHash}`,
    `cause=${failure.cause}`,
  ].join("\n");
}

function failureLine(attempt: string, failure: DatabaseFailureRecord): string {
  return (
    `[startup-database] status=failed attempt=${attempt} code=${failure.code} app_version=${failure.appVersion} ` +
    `failed_transition=${failure.failedTransition} last_successful=${failure.lastSuccessful} ` +
    `expected_hash=${failure.sourceHash} actual_hash=${failure.actualSourceHash} cause=${failure.cause}`
  );
}

// Opens the client database; a failure waits on the storage screen until a
// retry opens it. Under upgrade acceptance the open is reported, and a
// failure ends the run with its diagnostics instead.
export async function openClientDatabase(appVersion: string, acceptance?: UpgradeAcceptanceReports): Promise<void> {
  const show = window.__showStartupFatal;
  if (typeof show !== "function") throw new Error("desktop_startup_fatal_surface_unavailable");
  try {
    await timedStep("sqlite:initialize", initDb);
  } catch (error) {
    const failure = databaseFailureRecord(error, appVersion);
    log.terminalFailure(failureLine("initial", failure));
    if (acceptance) {
      await acceptance.storageFailed(databaseDiagnostics(failure));
      throw error;
    }
    await show({
      diagnostics: databaseDiagnostics(failure),
      recoveryGuidance: "update",
      retry: async () => {
        try {
          await initDb();
          log.terminalResult(`[startup-database] status=succeeded attempt=retry app_version=${appVersion}`);
          return { ok: true };
        } catch (retryError) {
          const again = databaseFailureRecord(retryError, appVersion);
          log.terminalFailure(failureLine("retry", again));
          return { ok: false, diagnostics: databaseDiagnostics(again) };
        }
      },
    });
  }
  await acceptance?.ownerReady("sqlite");
}
