// The review of a prepared package before anything is placed: is it for this
// program and platform, who is it, does it update an installed extension
// (and may it), and which permissions does it ask for.
import { currentPlatform, platformRefusal } from "../model/manifestAdmission";
import { InstallFailure } from "./installFailures";
import type { InstallSource, InstalledExtensionRecord } from "./installedRecords";
import { compareVersions, extensionIdOf, localIdOf, type ExtensionScope } from "./packageIdentity";

export interface PreparedPackage {
  tempId: string;
  manifestStr: string;
  packageHash: string;
}

export interface ReviewContext {
  installSource: InstallSource;
  // The package file's path, or the address it came from.
  sourceUrl: string;
  // The caller's name for it, when the manifest has none.
  displayName?: string;
  // The installed extension the caller means to update.
  updateOf?: string;
  // The catalogue entry it is installed from.
  catalogSourceKey?: string;
}

export interface PackageReview {
  prepared: PreparedPackage;
  manifest: Record<string, unknown>;
  scope: ExtensionScope;
  localId: string;
  extensionId: string;
  name: string;
  version: string;
  permissions: string[];
  // Asked for by the update and not by the installed version.
  addedPermissions: string[];
  update: InstalledExtensionRecord | null;
  installSource: InstallSource;
  sourceUrl: string;
  catalogSourceKey?: string;
}

export interface ReviewDeps {
  installed: readonly InstalledExtensionRecord[];
  appVersion: string;
  platform?: string;
  // The package's own message table for "%key%" names; null when it has none.
  readLocale(tempId: string): Promise<Record<string, string> | null>;
}

export const permissionsOf = (manifest: Record<string, unknown>): string[] =>
  Array.isArray(manifest.permissions)
    ? [...new Set(manifest.permissions.filter((entry): entry is string => typeof entry === "string"))]
    : [];

function parseManifest(text: string): Record<string, unknown> {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch (error) {
    throw new InstallFailure("install_failed", `Invalid manifest.json: ${(error as Error).message}`);
  }
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed))
    throw new InstallFailure("install_failed", "Invalid manifest.json: not an object");
  return parsed as Record<string, unknown>;
}

async function displayNameOf(
  manifest: Record<string, unknown>,
  prepared: PreparedPackage,
  context: ReviewContext,
  deps: ReviewDeps,
): Promise<string> {
  const name = typeof manifest.name === "string" ? manifest.name.trim() : "";
  const key = /^%([^%]+)%$/.exec(name)?.[1];
  if (key) {
    const table = await deps.readLocale(prepared.tempId).catch(() => null);
    const text = table?.[key];
    if (typeof text === "string" && text.trim() !== "") return text.trim();
  } else if (name !== "") {
    return name;
  }
  return context.displayName ?? (typeof manifest.id === "string" ? manifest.id : "Extension");
}

export async function reviewPreparedPackage(
  prepared: PreparedPackage,
  context: ReviewContext,
  deps: ReviewDeps,
): Promise<PackageReview> {
  const manifest = parseManifest(prepared.manifestStr);
  const minAppVersion = typeof manifest.minAppVersion === "string" ? manifest.minAppVersion : undefined;
  if (minAppVersion && compareVersions(minAppVersion, deps.appVersion || "0.0.0") > 0)
    throw new InstallFailure("app_version_incompatible", `needs ${minAppVersion}`);
  const refusal = platformRefusal(manifest, deps.platform ?? currentPlatform);
  if (refusal === "invalid-platforms") throw new InstallFailure("platform_declaration_invalid");
  if (refusal === "platform-mismatch") throw new InstallFailure("platform_incompatible");

  const localId = localIdOf(manifest);
  if (!localId) throw new InstallFailure("install_failed", "Invalid manifest local id");
  // The official index is empty: every package installed here is a community one.
  const scope: ExtensionScope = "community";
  const extensionId = extensionIdOf(scope, localId);
  if (deps.installed.some((record) => record.localId === localId && record.extensionId !== extensionId))
    throw new InstallFailure("scope_conflict");

  const named = context.updateOf ? deps.installed.find((record) => record.extensionId === context.updateOf) : undefined;
  const sameSource =
    context.installSource !== "local-file"
      ? deps.installed.find((record) => record.sourceUrl !== "" && record.sourceUrl === context.sourceUrl)
      : undefined;
  const update = named ?? sameSource ?? deps.installed.find((record) => record.extensionId === extensionId) ?? null;
  const version = typeof manifest.version === "string" ? manifest.version : "";
  const permissions = permissionsOf(manifest);
  let addedPermissions: string[] = [];
  if (update) {
    if (update.extensionId !== extensionId) throw new InstallFailure("update_identity_mismatch");
    if (
      scope === "community" &&
      context.installSource !== "local-file" &&
      (update.installSource !== context.installSource ||
        update.sourceUrl === "" ||
        update.sourceUrl !== context.sourceUrl)
    ) {
      throw new InstallFailure("update_source_mismatch");
    }
    if (compareVersions(version, update.version) <= 0 || version === update.version)
      throw new InstallFailure("update_downgrade_rejected", `${update.version} -> ${version}`);
    addedPermissions = permissions.filter((permission) => !update.permissions.includes(permission));
  }
  return {
    prepared,
    manifest,
    scope,
    localId,
    extensionId,
    name: await displayNameOf(manifest, prepared, context, deps),
    version,
    permissions,
    addedPermissions,
    update,
    installSource: context.installSource,
    sourceUrl: context.sourceUrl,
    ...(context.catalogSourceKey ? { catalogSourceKey: context.catalogSourceKey } : {}),
  };
}
