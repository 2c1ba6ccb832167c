// Whether an installed extension has a newer version: from the appcast its
// manifest names, its GitHub repository, or the folder its package file came
// from.
import { appcastEntries, highest, httpsPackageUrl, isCompatible, isPackageName, packageSuffix } from "./appcast";
import { type FetchedText, parseGitHubRepo } from "./importResolution";
import type { InstalledExtensionRecord } from "./installedRecords";
import { compareVersions } from "./packageIdentity";

export type UpdateTarget =
  | {
      kind: "download";
      version: string;
      downloadUrl: string;
      sha256: string;
      publishedAt?: string;
      repository?: string;
    }
  | { kind: "file"; version: string; filePath: string };

export type UpdateCheckResult =
  | { status: "available"; target: UpdateTarget }
  | { status: "blocked"; version: string; minAppVersion: string }
  | { status: "noSource" }
  | { status: "none" };

export interface UpdateCheckDeps {
  appVersion: string;
  get(url: string): Promise<FetchedText>;
  readInstalledManifest(record: InstalledExtensionRecord): Promise<string>;
  readLocalAppcast(path: string): Promise<string>;
  scanLocalDir(dir: string): Promise<string[]>;
  githubApi?: string;
  githubRaw?: string;
}

// A file URL becomes its path (without the slash before a drive letter);
// an address that does not parse as a URL is a path already.
export function localAppcastPath(appcast: string): string | null {
  if (/^[A-Za-z]:[\\/]/.test(appcast)) return appcast;
  let url: URL;
  try {
    url = new URL(appcast);
  } catch {
    return appcast;
  }
  if (url.protocol !== "file:") return null;
  const path = decodeURIComponent(url.pathname);
  return /^\/[A-Za-z]:/.test(path) ? path.slice(1) : path;
}

const isRemote = (url: string) => /^https?:\/\//i.test(url);

// Only versions newer than the installed one count; the highest compatible
// installable one is offered, else a blocked one is named, else newer
// versions without a checksum say that an update exists but cannot be installed.
export function evaluateAppcast(
  document: unknown,
  appcastUrl: string,
  local: boolean,
  installedVersion: string,
  appVersion: string,
): UpdateCheckResult | null {
  const entries = appcastEntries(document);
  if (!entries) return null;
  const newer = entries.filter((entry) => compareVersions(entry.version, installedVersion) > 0);
  const candidates: Array<{ version: string; minAppVersion?: string; target: UpdateTarget | null }> = [];
  for (const entry of newer) {
    if (local && !isRemote(entry.url)) {
      if (!isPackageName(entry.url)) continue;
      candidates.push({ ...entry, target: { kind: "file", version: entry.version, filePath: entry.url } });
      continue;
    }
    const downloadUrl = httpsPackageUrl(entry.url, appcastUrl);
    if (!downloadUrl) continue;
    candidates.push({
      ...entry,
      target: entry.sha256
        ? {
            kind: "download",
            version: entry.version,
            downloadUrl,
            sha256: entry.sha256,
            ...(entry.publishedAt ? { publishedAt: entry.publishedAt } : {}),
          }
        : null,
    });
  }
  const installable = candidates.filter((candidate) => candidate.target);
  const best = highest(installable.filter((candidate) => isCompatible(candidate, appVersion)));
  if (best) return { status: "available", target: best.target! };
  const blocked = highest(installable);
  if (blocked) return { status: "blocked", version: blocked.version, minAppVersion: blocked.minAppVersion ?? "" };
  return candidates.length > 0 ? { status: "noSource" } : { status: "none" };
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

async function fromManifestAppcast(
  record: InstalledExtensionRecord,
  deps: UpdateCheckDeps,
): Promise<UpdateCheckResult | null> {
  const manifest = parseJson(await deps.readInstalledManifest(record).catch(() => "")) as {
    appcast?: unknown;
  } | null;
  const appcast = typeof manifest?.appcast === "string" ? manifest.appcast.trim() : "";
  if (appcast === "") return null;
  const path = localAppcastPath(appcast);
  try {
    if (path !== null) {
      const text = await deps.readLocalAppcast(path);
      return evaluateAppcast(parseJson(text), appcast, true, record.version, deps.appVersion);
    }
    const answer = await deps.get(appcast);
    if (answer.status < 200 || answer.status > 299) return null;
    return evaluateAppcast(parseJson(answer.text), appcast, false, record.version, deps.appVersion);
  } catch {
    // An unreachable appcast leaves the other sources to answer.
    return null;
  }
}

async function fromGitHub(
  repository: { owner: string; repo: string },
  installedVersion: string,
  deps: UpdateCheckDeps,
) {
  const api = deps.githubApi ?? "https://api.github.com";
  const raw = deps.githubRaw ?? "https://raw.githubusercontent.com";
  const path = `${encodeURIComponent(repository.owner)}/${encodeURIComponent(repository.repo)}`;
  const about = await deps.get(`${api}/repos/${path}`);
  const branch =
    about.status >= 200 && about.status <= 299
      ? ((parseJson(about.text) as { default_branch?: unknown } | null)?.default_branch ?? "main")
      : "main";
  const appcastUrl = `${raw}/${path}/${encodeURIComponent(String(branch))}/appcast.json`;
  const appcast = await deps.get(appcastUrl);
  if (appcast.status >= 200 && appcast.status <= 299) {
    const result = evaluateAppcast(parseJson(appcast.text), appcastUrl, false, installedVersion, deps.appVersion);
    if (result && result.status !== "none") {
      if (result.status === "available" && result.target.kind === "download")
        return { ...result, target: { ...result.target, repository: `https://github.com/${path}` } };
      return result;
    }
  }
  const latest = await deps.get(`${api}/repos/${path}/releases/latest`);
  if (latest.status < 200 || latest.status > 299) throw new Error(`GitHub releases API error: ${latest.status}`);
  const release = parseJson(latest.text) as { tag_name?: unknown; assets?: unknown } | null;
  const tag = typeof release?.tag_name === "string" ? release.tag_name.replace(/^v/, "") : "";
  const hasAsset =
    Array.isArray(release?.assets) &&
    (release.assets as Array<{ name?: unknown }>).some(
      (asset) => typeof asset.name === "string" && isPackageName(asset.name),
    );
  return hasAsset && compareVersions(tag, installedVersion) > 0
    ? { status: "noSource" as const }
    : { status: "none" as const };
}

const folderOf = (path: string) => path.replace(/[\\/][^\\/]*$/, "");
const separatorOf = (path: string) => (path.includes("\\") && !path.includes("/") ? "\\" : "/");

// The folder's listing holds the package files' paths.
async function fromLocalFolder(record: InstalledExtensionRecord, deps: UpdateCheckDeps): Promise<UpdateCheckResult> {
  const dir = folderOf(record.sourceUrl);
  const paths = await deps.scanLocalDir(dir);
  const prefix = `${record.localId}-`;
  const versions = paths
    .map((path) => ({ path, name: path.split(/[\\/]/).pop() ?? "" }))
    .filter(({ name }) => name.startsWith(prefix) && isPackageName(name))
    .map(({ path, name }) => ({
      path: /[\\/]/.test(path) ? path : `${dir}${separatorOf(record.sourceUrl)}${name}`,
      version: name.slice(prefix.length, name.length - packageSuffix.length),
    }))
    .filter((entry) => compareVersions(entry.version, record.version) > 0);
  const best = highest(versions);
  if (!best) return { status: "none" };
  return { status: "available", target: { kind: "file", version: best.version, filePath: best.path } };
}

export async function checkInstalledExtensionUpdate(
  record: InstalledExtensionRecord,
  deps: UpdateCheckDeps,
): Promise<UpdateCheckResult> {
  const fromAppcast = await fromManifestAppcast(record, deps);
  if (fromAppcast) return fromAppcast;
  if (record.installSource === "github") {
    const repository = parseGitHubRepo(record.sourceUrl);
    if (repository) return fromGitHub(repository, record.version, deps);
  }
  if (record.installSource === "local-file") return fromLocalFolder(record, deps);
  return { status: "noSource" };
}

// The markers a check leaves on the record.
export function recordAfterCheck(
  record: InstalledExtensionRecord,
  result: UpdateCheckResult,
  now: number,
): InstalledExtensionRecord {
  return {
    ...record,
    lastCheckedAt: now,
    updateAvailable: result.status === "available",
    updateBlocked: result.status === "blocked",
    updateNoSource: result.status === "noSource",
  };
}
