// One install or update of a reviewed package as a transaction: placed by
// the native side, registered with the runtime, recorded, then committed; on
// any failure after placing, rolled back so the old state (or none) returns.
import { asInstallFailure, InstallFailure, type RollbackOutcome } from "./installFailures";
import type { InstalledExtensionRecord } from "./installedRecords";
import type { PackageReview } from "./packageReview";

export interface NativeInstallError {
  code?: string;
  stage?: string;
  message?: string;
  rollbackOutcome?: RollbackOutcome;
  cleanupOutcome?: "completed" | "pending";
}

export interface InstallTransactionDeps {
  finalize(args: {
    tempId: string;
    scope: string;
    localId: string;
    isUpdate: boolean;
    permissionExpansionConfirmed: boolean;
  }): Promise<{ transactionId: string }>;
  commit(args: { transactionId: string; scope: string; localId: string }): Promise<{ cleanupOutcome?: string }>;
  rollback(args: {
    transactionId: string;
    scope: string;
    localId: string;
  }): Promise<{ outcome: RollbackOutcome; cleanupOutcome: "completed" | "pending" }>;
  discard(tempId: string): Promise<void>;
  // Takes the running extension out of the runtime and answers how to put it back.
  detach(extensionId: string): Promise<() => Promise<void>>;
  // Registers the placed files; fails when they cannot run.
  register(review: PackageReview): Promise<void>;
  unregister(extensionId: string): void;
  saveRecord(record: InstalledExtensionRecord): Promise<void>;
  restoreRecord(previous: InstalledExtensionRecord | null, extensionId: string): Promise<void>;
  // After the commit: the extension's instances, made when it has none, started.
  activate(review: PackageReview): Promise<void>;
  now(): number;
  log(line: string, detail?: unknown): void;
}

// At most one transaction per scope and local id.
const running = new Set<string>();

export const isInstallRunning = (scope: string, localId: string) => running.has(`${scope}/${localId}`);

const nativeCode = (error: unknown) =>
  error && typeof error === "object" ? (error as NativeInstallError).code : undefined;

export async function installReviewedPackage(
  review: PackageReview,
  permissionExpansionConfirmed: boolean,
  deps: InstallTransactionDeps,
): Promise<InstalledExtensionRecord> {
  const isUpdate = review.update !== null;
  const key = `${review.scope}/${review.localId}`;
  const discard = () =>
    deps.discard(review.prepared.tempId).catch((error: unknown) => deps.log("[extensions] cleanup pending", error));
  if (running.has(key)) {
    await discard();
    throw new InstallFailure("install_in_progress");
  }
  running.add(key);
  try {
    if (isUpdate && review.addedPermissions.length > 0 && !permissionExpansionConfirmed) {
      await discard();
      throw new InstallFailure("permission_expansion", review.addedPermissions.join(", "));
    }
    const reattach = isUpdate ? await deps.detach(review.extensionId) : async () => {};
    const target = { scope: review.scope, localId: review.localId };
    let transactionId: string;
    try {
      ({ transactionId } = await deps.finalize({
        tempId: review.prepared.tempId,
        ...target,
        isUpdate,
        permissionExpansionConfirmed,
      }));
    } catch (error) {
      await reattach().catch((restoreError: unknown) => deps.log("[extensions] runtime restore failed", restoreError));
      await discard();
      if (nativeCode(error) === "EXTENSION_INSTALL_IN_PROGRESS") throw new InstallFailure("install_in_progress");
      throw asInstallFailure(nativeMessage(error), isUpdate);
    }

    let stage = "runtime-registration";
    const now = deps.now();
    const record: InstalledExtensionRecord = {
      extensionId: review.extensionId,
      scope: review.scope,
      localId: review.localId,
      name: review.name,
      installSource: review.installSource,
      sourceUrl: review.sourceUrl,
      packageHash: review.prepared.packageHash,
      permissions: review.permissions,
      version: review.version,
      installedAt: review.update?.installedAt ?? now,
      lastCheckedAt: now,
    };
    const catalogSourceKey = review.catalogSourceKey ?? review.update?.catalogSourceKey;
    if (catalogSourceKey) record.catalogSourceKey = catalogSourceKey;
    try {
      await deps.register(review);
      stage = "state-persistence";
      await deps.saveRecord(record);
      stage = "commit";
      const committed = await deps.commit({ transactionId, ...target });
      if (committed.cleanupOutcome === "pending") deps.log("[extensions] commit cleanup pending", review.extensionId);
    } catch (error) {
      deps.log(`[extensions] install failed at ${stage}`, error);
      let outcome: RollbackOutcome = "failed";
      let cleanup: "completed" | "pending" = "pending";
      let recovered = true;
      try {
        const rolled = await deps.rollback({ transactionId, ...target });
        outcome = rolled.outcome;
        cleanup = rolled.cleanupOutcome;
      } catch (rollbackError) {
        recovered = false;
        deps.log("[extensions] rollback failed", rollbackError);
      }
      try {
        await deps.restoreRecord(review.update, review.extensionId);
        if (isUpdate) await reattach();
        else deps.unregister(review.extensionId);
      } catch (restoreError) {
        deps.log("[extensions] local recovery failed", restoreError);
        if (recovered) outcome = "no-changes";
        recovered = false;
      }
      if (!recovered)
        throw new InstallFailure("install_recovery_required", nativeMessage(error), stage, outcome, cleanup);
      throw new InstallFailure(
        isUpdate ? "update_rolled_back" : "install_rolled_back",
        nativeMessage(error),
        stage,
        outcome,
        cleanup,
      );
    }
    await deps.activate(review).catch((error: unknown) => deps.log("[extensions] activation failed", error));
    return record;
  } finally {
    running.delete(key);
  }
}

export function nativeMessage(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (error && typeof error === "object" && typeof (error as NativeInstallError).message === "string")
    return (error as NativeInstallError).message!;
  return JSON.stringify(error);
}
