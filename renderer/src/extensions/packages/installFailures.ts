// Install and update failures as the user reads them: one code, one message
// and one action per failure.
import type { TextKey } from "../../core/i18n/en";
import { reasonOfFailure } from "../../core/serviceFailures";

export type InstallFailureKind =
  | "app_version_incompatible"
  | "integrity_metadata_missing"
  | "install_in_progress"
  | "install_rolled_back"
  | "install_recovery_required"
  | "permission_expansion"
  | "platform_declaration_invalid"
  | "platform_incompatible"
  | "scope_conflict"
  | "update_downgrade_rejected"
  | "update_identity_mismatch"
  | "update_rolled_back"
  | "update_source_mismatch"
  | "install_failed"
  | "update_install_failed";

export const installFailureCodes: Readonly<Record<InstallFailureKind, string>> = {
  app_version_incompatible: "EXTENSION_APP_VERSION_INCOMPATIBLE",
  integrity_metadata_missing: "EXTENSION_INSTALL_INTEGRITY_REQUIRED",
  install_in_progress: "EXTENSION_INSTALL_IN_PROGRESS",
  install_rolled_back: "EXTENSION_INSTALL_ROLLED_BACK",
  install_recovery_required: "EXTENSION_INSTALL_RECOVERY_REQUIRED",
  permission_expansion: "EXTENSION_UPDATE_PERMISSION_EXPANSION",
  platform_declaration_invalid: "EXTENSION_PLATFORM_DECLARATION_INVALID",
  platform_incompatible: "EXTENSION_PLATFORM_INCOMPATIBLE",
  scope_conflict: "EXTENSION_SCOPE_CONFLICT",
  update_downgrade_rejected: "EXTENSION_UPDATE_DOWNGRADE_REJECTED",
  update_identity_mismatch: "EXTENSION_UPDATE_IDENTITY_MISMATCH",
  update_rolled_back: "EXTENSION_UPDATE_ROLLED_BACK",
  update_source_mismatch: "EXTENSION_UPDATE_SOURCE_MISMATCH",
  install_failed: "EXTENSION_INSTALL_FAILED",
  update_install_failed: "EXTENSION_UPDATE_INSTALL_FAILED",
};

// "extensions.failure.<kind>" and "extensions.failure.<kind>.action".
export const failureMessageKey = (kind: InstallFailureKind) => `extensions.failure.${kind}` as TextKey;
export const failureActionKey = (kind: InstallFailureKind) => `extensions.failure.${kind}.action` as TextKey;

// What the person reads of a failure: a package that could not be fetched
// says so (the network, not the package, is the cause); any other by its kind.
export function installFailureKeys(failure: InstallFailure, online: boolean): { message: TextKey; action: TextKey } {
  if (failure.kind === "install_failed" || failure.kind === "update_install_failed") {
    const { code } = reasonOfFailure({ message: failure.detail }, online);
    if (code === "offline")
      return { message: "extensions.failure.offline", action: "extensions.failure.offline.action" };
    if (code === "unreachable" || code === "timedOut" || code === "brokeOff")
      return { message: "extensions.failure.network", action: "extensions.failure.network.action" };
  }
  return { message: failureMessageKey(failure.kind), action: failureActionKey(failure.kind) };
}

export type RollbackOutcome = "restored-previous" | "removed-new-install" | "no-changes" | "not-required" | "failed";

export class InstallFailure extends Error {
  readonly code: string;
  constructor(
    readonly kind: InstallFailureKind,
    // What went wrong underneath, for the log; never shown in place of the message.
    readonly detail: string = "",
    readonly stage?: string,
    readonly rollbackOutcome?: RollbackOutcome,
    readonly cleanupOutcome?: "completed" | "pending",
  ) {
    super(`${installFailureCodes[kind]}${detail ? `: ${detail}` : ""}`);
    this.code = installFailureCodes[kind];
  }
}

export function asInstallFailure(error: unknown, isUpdate: boolean): InstallFailure {
  if (error instanceof InstallFailure) return error;
  const detail = error instanceof Error ? error.message : typeof error === "string" ? error : JSON.stringify(error);
  return new InstallFailure(isUpdate ? "update_install_failed" : "install_failed", detail);
}
