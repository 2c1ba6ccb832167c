// Installed extensions in the main window's runtime: their files read back
// from their folder and registered, their default instance made and started,
// the left-overs of interrupted installs cleared at start, and removal with
// every instance and all their data.
import { invoke } from "../../core/bridge";
import { answeredBytes } from "../../core/bytes";
import { instanceStore } from "../../core/stores";
import { composeBuiltinSource } from "../builtin/bundle";
import {
  clearServiceSecrets,
  listCapabilityInstances,
  listInstances,
  removeCapabilityInstance,
  saveInstance,
  serviceValuesOf,
} from "../instances/instanceRecords";
import {
  forgetInstalledTranslations,
  installedTranslations,
  installedTranslationsRevision,
  onInstalledTranslationsChange,
  setInstalledTranslations,
} from "../model/installedMessages";
import { currentPlatform, platformRefusal, resolveManifestText } from "../model/manifestAdmission";
import type { ExtensionRuntime } from "../runtime/extensionRuntime";
import type { PreferenceField } from "../runtime/types";
import { InstallFailure } from "./installFailures";
import { resolvePackageIcons } from "./packageIcons";
import {
  listInstalledRecords,
  removeInstalledRecord,
  saveInstalledRecord,
  type InstalledExtensionRecord,
} from "./installedRecords";
import { installReviewedPackage, type InstallTransactionDeps } from "./installTransaction";
import { localIdOf, parseExtensionId, type ExtensionScope } from "./packageIdentity";
import { permissionsOf, type PackageReview } from "./packageReview";

export interface InstalledHost {
  runtime: ExtensionRuntime;
  uiLanguage(): string;
  log: { step(line: string): void; degraded(line: string, detail?: unknown): void; safetyRejected(line: string): void };
  // A notice the user sees, by text key.
  warn(messageKey: "extensions.missingFiles"): void;
}

// The main window's host, set once its runtime runs; the pages act through it.
let mainHost: InstalledHost | undefined;
export const setInstalledHost = (host: InstalledHost) => void (mainHost = host);
export const installedHost = () => mainHost;

// The message tables of installed extensions in the UI language, for their VMs
// and the pages.
export { installedTranslations, installedTranslationsRevision, onInstalledTranslationsChange };
// Where each registered extension's tables are and its names as written, to
// read them again in another language.
interface TablesAt {
  host: InstalledHost;
  scope: ExtensionScope;
  localId: string;
  manifest: Record<string, unknown>;
}
const tablesAt = new Map<string, TablesAt>();
const forgetTables = (extensionId: string) => {
  tablesAt.delete(extensionId);
  forgetInstalledTranslations(extensionId);
};

const listeners = new Set<() => void>();
export function onInstalledChange(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
const changed = () => {
  for (const listener of [...listeners]) listener();
};

const readExternal = (scope: ExtensionScope, localId: string, fileName: string) =>
  invoke<string>("extensionReadExternal", { scope, localId, fileName });

async function readTable(scope: ExtensionScope, localId: string, lang: string): Promise<Record<string, string>> {
  try {
    const parsed: unknown = JSON.parse(await readExternal(scope, localId, `locales/${lang}.json`));
    if (!parsed || typeof parsed !== "object" || Array.isArray(parsed)) return {};
    return Object.fromEntries(
      Object.entries(parsed).filter((entry): entry is [string, string] => typeof entry[1] === "string"),
    );
  } catch {
    return {};
  }
}

// The UI language's table over the base language's over English.
async function messagesOf(scope: ExtensionScope, localId: string, uiLanguage: string): Promise<Record<string, string>> {
  const base = uiLanguage.split("-")[0]!;
  const tables = await Promise.all([
    readTable(scope, localId, "en"),
    base !== "en" ? readTable(scope, localId, base) : {},
    uiLanguage !== base ? readTable(scope, localId, uiLanguage) : {},
  ]);
  return Object.assign({}, ...tables);
}

const entryOf = (manifest: Record<string, unknown>) =>
  typeof manifest.main === "string" && manifest.main.trim() !== "" ? manifest.main.trim() : "main.js";

// Reads the placed manifest and entry script and registers them.
export async function registerInstalled(
  host: InstalledHost,
  target: { extensionId: string; scope: ExtensionScope; localId: string },
): Promise<Record<string, unknown>> {
  const manifest = JSON.parse(await readExternal(target.scope, target.localId, "manifest.json")) as Record<
    string,
    unknown
  >;
  const entry = entryOf(manifest);
  const body = await readExternal(target.scope, target.localId, entry).catch(() => {
    throw new Error(`Entry file "${entry}" not found after install`);
  });
  const messages = await messagesOf(target.scope, target.localId, host.uiLanguage());
  // The script sees its manifest as written; the pages see its names in the
  // UI language and its icons as pictures of its own files.
  const pictured = await resolvePackageIcons(manifest, async (fileName) => {
    const answer = await invoke<unknown>("extensionReadExternalBytes", {
      scope: target.scope,
      localId: target.localId,
      fileName,
    });
    return answeredBytes(answer, `the bytes of ${fileName} were not answered`);
  });
  const shown = { ...pictured, ...namesOf(manifest, messages, target.localId) };
  host.runtime.registerStaticExtension(target.extensionId, shown, composeBuiltinSource(manifest, body));
  tablesAt.set(target.extensionId, { host, scope: target.scope, localId: target.localId, manifest });
  setInstalledTranslations(target.extensionId, messages);
  return manifest;
}

function namesOf(manifest: Record<string, unknown>, messages: Record<string, string>, localId: string) {
  const text = (value: unknown) => resolveManifestText(typeof value === "string" ? value : undefined, messages);
  return { name: text(manifest.name) ?? localId, description: text(manifest.description) };
}

// After a switch of the interface language: every installed extension's
// table read again in it, and its name and description with it, before its
// instances start with it. Only the last switch's tables are kept.
let retranslation = 0;
export async function retranslateInstalled(uiLanguage: string): Promise<void> {
  const round = ++retranslation;
  const read = await Promise.all(
    [...tablesAt].map(async ([extensionId, at]) => ({
      extensionId,
      at,
      messages: await messagesOf(at.scope, at.localId, uiLanguage),
    })),
  );
  if (round !== retranslation) return;
  for (const { extensionId, at, messages } of read) {
    if (tablesAt.get(extensionId) !== at) continue;
    const metadata = at.host.runtime.getExtensionMetadata(extensionId);
    if (metadata) Object.assign(metadata, namesOf(at.manifest, messages, at.localId));
    setInstalledTranslations(extensionId, messages);
  }
}

export const defaultInstanceId = (extensionId: string) => `${extensionId}#default`;

// The extension's default instance with each capability when it has no
// instance yet; then its enabled instances are started.
async function activateInstalled(host: InstalledHost, extensionId: string, name: string): Promise<void> {
  const metadata = host.runtime.getExtensionMetadata(extensionId);
  if (!metadata) return;
  if (!listInstances().some((record) => record.extensionId === extensionId)) {
    for (const capability of metadata.capabilities) {
      await saveInstance({
        instance: { id: defaultInstanceId(extensionId), extensionId, name, enabled: true },
        serviceValues: {},
        servicePreferences: metadata.service?.preferences as Record<string, PreferenceField> | undefined,
        capability: { capabilityId: capability.id, values: {} },
      });
    }
  }
  const instances = listInstances().filter((record) => record.extensionId === extensionId && record.enabled);
  for (const [index, record] of instances.entries()) {
    const values = serviceValuesOf(record);
    if (index === 0) await host.runtime.loadAndActivateInstance(extensionId, record.id, values);
    else await host.runtime.activateInstance(record.id, extensionId, values);
  }
}

async function removeInstancesOf(extensionId: string): Promise<void> {
  for (const record of listInstances().filter((entry) => entry.extensionId === extensionId)) {
    for (const capability of listCapabilityInstances(record.id)) await removeCapabilityInstance(capability);
    await clearServiceSecrets(record);
    await instanceStore.delete(record.id);
  }
}

// A program stopped between writing the record and the commit leaves the
// record of the version the recovery took back: the files are what runs.
async function reconcileRecord(record: InstalledExtensionRecord, manifest: Record<string, unknown>): Promise<void> {
  const version = typeof manifest.version === "string" ? manifest.version : record.version;
  const permissions = permissionsOf(manifest);
  if (version === record.version && JSON.stringify(permissions) === JSON.stringify(record.permissions)) return;
  await saveInstalledRecord({ ...record, version, permissions });
}

// Start-up: the left-overs of interrupted installs first, then every record
// whose files still hold together.
export async function loadInstalledExtensions(host: InstalledHost): Promise<void> {
  try {
    await invoke("extensionCleanupTempDirs");
  } catch (error) {
    host.log.degraded("[extensions] install recovery failed; installed extensions are not loaded", error);
    throw new InstallFailure("install_recovery_required", JSON.stringify(error), "rollback");
  }
  for (const record of listInstalledRecords()) {
    const parsed = parseExtensionId(record.extensionId);
    if (!parsed || parsed.localId !== record.localId || parsed.scope !== record.scope) {
      host.log.safetyRejected(`extension.runtime.safety-rejected extensionId=${record.extensionId} reason=invalid-id`);
      continue;
    }
    let manifest: Record<string, unknown>;
    try {
      manifest = JSON.parse(await readExternal(record.scope, record.localId, "manifest.json")) as Record<
        string,
        unknown
      >;
    } catch {
      await removeInstalledRecord(record.extensionId);
      host.warn("extensions.missingFiles");
      continue;
    }
    if (localIdOf(manifest) !== record.localId) {
      host.log.safetyRejected(`extension.runtime.safety-rejected extensionId=${record.extensionId} reason=identity`);
      continue;
    }
    if (platformRefusal(manifest, currentPlatform) !== null) continue;
    try {
      await reconcileRecord(record, manifest);
      await registerInstalled(host, record);
      await activateInstalled(host, record.extensionId, record.name);
    } catch (error) {
      host.log.degraded(
        `[extensions] load failed extension=${record.extensionId}`,
        String((error as Error)?.message ?? error),
      );
    }
  }
  changed();
}

function transactionDeps(host: InstalledHost): InstallTransactionDeps {
  return {
    finalize: (args) => invoke("extensionFinalizeInstall", args),
    commit: (args) => invoke("extensionCommitInstall", args),
    rollback: (args) => invoke("extensionRollbackInstall", args),
    discard: async (tempId) => void (await invoke("extensionDiscardTempInstall", { tempId })),
    detach: async (extensionId) => {
      const metadata = host.runtime.getExtensionMetadata(extensionId);
      const record = listInstalledRecords().find((entry) => entry.extensionId === extensionId);
      host.runtime.removeExtension(extensionId);
      return async () => {
        if (!metadata || !record) return;
        await registerInstalled(host, record);
        await activateInstalled(host, extensionId, record.name);
      };
    },
    register: async (review) => void (await registerInstalled(host, review)),
    unregister: (extensionId) => {
      host.runtime.removeExtension(extensionId);
      forgetTables(extensionId);
    },
    saveRecord: saveInstalledRecord,
    restoreRecord: async (previous, extensionId) =>
      previous ? saveInstalledRecord(previous) : removeInstalledRecord(extensionId),
    activate: (review) => activateInstalled(host, review.extensionId, review.name),
    now: Date.now,
    log: (line, detail) => host.log.degraded(line, detail),
  };
}

export async function installReviewed(
  host: InstalledHost,
  review: PackageReview,
  permissionExpansionConfirmed: boolean,
): Promise<InstalledExtensionRecord> {
  try {
    return await installReviewedPackage(review, permissionExpansionConfirmed, transactionDeps(host));
  } finally {
    changed();
  }
}

// Takes the extension out of the runtime, forgets its instances, removes its
// folder with every instance's data, and then its record.
export async function uninstallExtension(host: InstalledHost, extensionId: string): Promise<void> {
  const record = listInstalledRecords().find((entry) => entry.extensionId === extensionId);
  if (!record) throw new Error(`Extension not found: ${extensionId}`);
  host.runtime.removeExtension(extensionId);
  forgetTables(extensionId);
  await removeInstancesOf(extensionId);
  try {
    // The record goes only with the folder: a folder left behind is loaded again at the next start.
    await invoke("extensionRemove", { origin: record.scope, localId: record.localId });
    await removeInstalledRecord(extensionId);
  } finally {
    changed();
  }
}
