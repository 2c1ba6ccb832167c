import { errorMessage } from "../core/errors";
import { log } from "../core/log";
import { capabilityInstanceStore, credentialStore, instanceStore, localStore, settingsStore } from "../core/stores";
import type { KvStoreClient } from "../core/kvStore";
import { timedStep } from "../core/startupTiming";
import type { UpgradeAcceptanceReports } from "./upgradeAcceptanceReports";

export type CriticalStorageOwner = "settings" | "local" | "instances" | "capabilityInstances" | "credentials";

const owners: ReadonlyArray<{
  owner: CriticalStorageOwner;
  store: KvStoreClient;
  unavailable: string;
  healthy: () => boolean;
}> = [
  {
    owner: "settings",
    store: settingsStore,
    unavailable: "settings store remained unavailable",
    healthy: () => settingsStore.isOpen(),
  },
  {
    owner: "local",
    store: localStore,
    unavailable: "local store remained unavailable",
    healthy: () => localStore.isOpen(),
  },
  {
    owner: "instances",
    store: instanceStore,
    unavailable: "instance store remained unavailable",
    healthy: () => instanceStore.isHealthy(),
  },
  {
    owner: "capabilityInstances",
    store: capabilityInstanceStore,
    unavailable: "capability instance store remained unavailable",
    healthy: () => capabilityInstanceStore.isHealthy(),
  },
  {
    owner: "credentials",
    store: credentialStore,
    unavailable: "credential store remained unavailable",
    healthy: () => credentialStore.isOpen(),
  },
];

export class CriticalStorageError extends Error {
  readonly code = "critical_storage_unavailable";
  constructor(
    readonly owner: CriticalStorageOwner,
    readonly underlying: unknown,
  ) {
    super(`Critical storage owner failed: ${owner}`);
  }
}

// The window's owners, in order: the capsule has settings only; credentials
// are the main window's.
export function criticalStorageOwners(windowFlag: string): CriticalStorageOwner[] {
  if (windowFlag === "capsule") return ["settings"];
  const list: CriticalStorageOwner[] = ["settings", "local", "instances", "capabilityInstances"];
  if (windowFlag === "main") list.push("credentials");
  return list;
}

// Opens every owner at once; when all have settled the first failed owner
// in list order is raised.
export async function openCriticalStores(list: readonly CriticalStorageOwner[]): Promise<void> {
  const settled = await Promise.allSettled(
    list.map((name) => {
      const entry = owners.find((candidate) => candidate.owner === name)!;
      return timedStep(`store:${name}`, async () => {
        await entry.store.open();
        if (!entry.healthy()) throw new Error(entry.unavailable);
      });
    }),
  );
  const failed = settled.findIndex((result) => result.status === "rejected");
  if (failed >= 0) {
    throw new CriticalStorageError(list[failed]!, (settled[failed] as PromiseRejectedResult).reason);
  }
}

function diagnosticIdNow(): string {
  try {
    return crypto.randomUUID();
  } catch {
    return `storage-${Date.now().toString(36)}`;
  }
}

function diagnosticsOf(error: CriticalStorageError): string {
  const message = errorMessage(error.underlying) || "The underlying operation did not return specific error details.";
  return `${message}\nowner=${error.owner}`;
}

const storeFiles: Readonly<Record<CriticalStorageOwner, string>> = {
  settings: "settings.json",
  local: "local.json",
  instances: "instances.json",
  capabilityInstances: "capability-instances.json",
  credentials: "credentials.json",
};

// The owner's file, when the native store could open it but not read it.
export function brokenFileOf(error: CriticalStorageError): string | undefined {
  return /\bparse store\b/.test(errorMessage(error.underlying)) ? storeFiles[error.owner] : undefined;
}

// Opens the owners; on failure the storage screen waits for a retry that
// succeeds.
// Under upgrade acceptance each opened owner is reported, and a failure ends
// the run with its diagnostics instead of the storage screen.
export async function openCriticalStoresWithRecovery(
  list: readonly CriticalStorageOwner[],
  acceptance?: UpgradeAcceptanceReports,
): Promise<void> {
  try {
    await openCriticalStores(list);
  } catch (error) {
    if (!(error instanceof CriticalStorageError)) throw error;
    const diagnosticId = diagnosticIdNow();
    log.terminalFailure(
      `[startup-storage] status=failed attempt=initial owner=${error.owner}`,
      { diagnosticId },
      error.underlying,
    );
    if (acceptance) {
      await acceptance.storageFailed(diagnosticsOf(error));
      throw error;
    }
    const show = window.__showStartupFatal;
    if (!show) throw error;
    await show({
      diagnostics: diagnosticsOf(error),
      recoveryGuidance: "logs",
      ...(brokenFileOf(error) ? { brokenFile: brokenFileOf(error) } : {}),
      retry: async () => {
        try {
          await openCriticalStores(list);
          log.terminalResult("[startup-storage] status=succeeded attempt=retry owner=unknown", { diagnosticId });
          return { ok: true };
        } catch (retryError) {
          if (!(retryError instanceof CriticalStorageError)) throw retryError;
          log.terminalFailure(`[startup-storage] status=failed attempt=retry owner=${retryError.owner}`, {
            diagnosticId,
          });
          return { ok: false, diagnostics: diagnosticsOf(retryError) };
        }
      },
    });
  }
  for (const owner of list) await acceptance?.ownerReady(owner);
}
