// What a person pastes to install an extension (a package address, an
// appcast, an extension manifest or a GitHub repository), resolved into the
// release to install.
import {
  appcastEntries,
  highest,
  httpsPackageUrl,
  isCompatible,
  isPackageName,
  packageSuffix,
  type AppcastEntry,
} from "./appcast";

export type ImportSourceKind = "package" | "appcast" | "manifest" | "github";

export interface ResolvedRelease {
  downloadUrl: string;
  sha256?: string;
  version?: string;
  displayName: string;
  sourceKind: ImportSourceKind;
  sourceUrl: string;
  owner?: string;
  repo?: string;
  assetSize: number;
  publishedAt?: string;
}

export type ImportFailureKey =
  | "extensions.importInvalidUrl"
  | "extensions.importNoInstallableVersion"
  | "extensions.importVersionBlocked"
  | "extensions.importManifestMissingAppcast"
  | "extensions.importNoAsset"
  | "extensions.importHttpError"
  | "extensions.importGitHubError"
  | "extensions.importGitHubReleasesError";

const failureTexts: Partial<Record<ImportFailureKey, (params: Record<string, string>) => string>> = {
  "extensions.importHttpError": (p) => `HTTP error: ${p.status}`,
  "extensions.importGitHubError": (p) => `GitHub API error: ${p.status}`,
  "extensions.importGitHubReleasesError": (p) => `GitHub releases API error: ${p.status}`,
};

// A failure of the resolution: its message key and the parameters the UI's text takes.
export class ImportFailure extends Error {
  constructor(
    readonly key: ImportFailureKey,
    readonly params: Record<string, string> = {},
  ) {
    super(failureTexts[key]?.(params) ?? key);
    this.name = "ImportFailure";
  }
}

export interface FetchedText {
  status: number;
  text: string;
}

export interface ImportDeps {
  // A GET of the address; network failures reject.
  get(url: string): Promise<FetchedText>;
  appVersion: string;
  // The public GitHub addresses; tests point them at loopback.
  githubApi?: string;
  githubRaw?: string;
}

export const githubWebHost = "github.com";
const defaultGithubApi = "https://api.github.com";
const defaultGithubRaw = "https://raw.githubusercontent.com";

const namePart = "[A-Za-z0-9_.-]+";
const ownerRepo = new RegExp(`^(${namePart})/(${namePart})$`);
const inWebAddress = new RegExp(`https?://(?:www\\.)?github\\.com/(${namePart})/(${namePart})`, "i");

// "owner/repo", or any text holding the GitHub web address of a repository.
export function parseGitHubRepo(text: string): { owner: string; repo: string } | null {
  const trimmed = text.trim();
  const match = ownerRepo.exec(trimmed) ?? inWebAddress.exec(trimmed);
  if (!match) return null;
  const repo = match[2]!.replace(/\.git$/i, "");
  if ([match[1], repo].some((part) => part === "." || part === ".." || part === "")) return null;
  return { owner: match[1]!, repo };
}

const lastSegment = (url: URL) => {
  const segment = url.pathname.split("/").filter(Boolean).pop() ?? "";
  try {
    return decodeURIComponent(segment);
  } catch {
    return segment;
  }
};

async function readJson(deps: ImportDeps, url: string, failure: ImportFailureKey): Promise<unknown> {
  const answer = await deps.get(url);
  if (answer.status < 200 || answer.status > 299) throw new ImportFailure(failure, { status: String(answer.status) });
  try {
    return JSON.parse(answer.text) as unknown;
  } catch {
    throw new ImportFailure("extensions.importNoInstallableVersion");
  }
}

// The highest compatible installable version of an appcast; a newer one that
// needs a later program fails the import naming it.
export function chooseFromAppcast(
  document: unknown,
  appcastUrl: string,
  appVersion: string,
): { entry: AppcastEntry; downloadUrl: string } {
  const entries = appcastEntries(document);
  if (!entries) throw new ImportFailure("extensions.importNoInstallableVersion");
  const usable = entries
    .map((entry) => ({ entry, downloadUrl: httpsPackageUrl(entry.url, appcastUrl) }))
    .filter((item): item is { entry: AppcastEntry; downloadUrl: string } => !!item.downloadUrl && !!item.entry.sha256);
  const compatible = usable.filter((item) => isCompatible(item.entry, appVersion));
  const best = highest(compatible.map((item) => ({ ...item, version: item.entry.version })));
  if (best) return { entry: best.entry, downloadUrl: best.downloadUrl };
  const blocked = highest(usable.map((item) => item.entry));
  if (blocked)
    throw new ImportFailure("extensions.importVersionBlocked", {
      version: blocked.version,
      minAppVersion: blocked.minAppVersion ?? "",
    });
  throw new ImportFailure("extensions.importNoInstallableVersion");
}

function releaseOf(
  chosen: { entry: AppcastEntry; downloadUrl: string },
  rest: Omit<ResolvedRelease, "downloadUrl" | "sha256" | "version" | "assetSize" | "publishedAt">,
): ResolvedRelease {
  return {
    downloadUrl: chosen.downloadUrl,
    sha256: chosen.entry.sha256,
    version: chosen.entry.version,
    assetSize: 0,
    ...(chosen.entry.publishedAt ? { publishedAt: chosen.entry.publishedAt } : {}),
    ...rest,
  };
}

async function appcastRoute(
  deps: ImportDeps,
  appcastUrl: string,
  sourceKind: ImportSourceKind,
  sourceUrl: string,
  displayName?: string,
): Promise<ResolvedRelease> {
  const document = await readJson(deps, appcastUrl, "extensions.importHttpError");
  const chosen = chooseFromAppcast(document, appcastUrl, deps.appVersion);
  const identifier = (document as { identifier?: unknown }).identifier;
  const name =
    displayName ?? (typeof identifier === "string" && identifier.trim() !== "" ? identifier.trim() : undefined);
  return releaseOf(chosen, {
    displayName: name ?? (lastSegment(new URL(appcastUrl)) || "Extension"),
    sourceKind,
    sourceUrl,
  });
}

async function manifestRoute(deps: ImportDeps, manifestUrl: string, sourceUrl: string): Promise<ResolvedRelease> {
  const manifest = (await readJson(deps, manifestUrl, "extensions.importHttpError")) as Record<string, unknown> | null;
  if (!manifest || typeof manifest !== "object" || manifest.manifestVersion !== 1)
    throw new ImportFailure("extensions.importInvalidUrl");
  const appcast = typeof manifest.appcast === "string" ? manifest.appcast.trim() : "";
  if (appcast === "") throw new ImportFailure("extensions.importManifestMissingAppcast");
  let appcastUrl: URL;
  try {
    appcastUrl = new URL(appcast, manifestUrl);
  } catch {
    throw new ImportFailure("extensions.importInvalidUrl");
  }
  if (appcastUrl.protocol !== "https:") throw new ImportFailure("extensions.importInvalidUrl");
  const name =
    typeof manifest.name === "string" && manifest.name.trim() !== ""
      ? manifest.name.trim()
      : lastSegment(new URL(manifestUrl)).replace(/\.json$/i, "");
  return appcastRoute(deps, appcastUrl.href, "manifest", sourceUrl, name);
}

interface GitHubAsset {
  name?: unknown;
  size?: unknown;
  browser_download_url?: unknown;
}

// The repository's release: its root appcast.json when it has one, else its
// latest release's package asset (which carries no checksum).
export async function githubRelease(
  deps: ImportDeps,
  owner: string,
  repo: string,
  sourceUrl: string,
): Promise<ResolvedRelease> {
  const api = deps.githubApi ?? defaultGithubApi;
  const raw = deps.githubRaw ?? defaultGithubRaw;
  const path = `${encodeURIComponent(owner)}/${encodeURIComponent(repo)}`;
  const repository = (await readJson(deps, `${api}/repos/${path}`, "extensions.importGitHubError")) as {
    default_branch?: unknown;
  } | null;
  const branch = typeof repository?.default_branch === "string" ? repository.default_branch : "main";
  const common = { displayName: `${owner}/${repo}`, sourceKind: "github" as const, sourceUrl, owner, repo };
  const appcastUrl = `${raw}/${path}/${encodeURIComponent(branch)}/appcast.json`;
  const appcast = await deps.get(appcastUrl);
  if (appcast.status >= 200 && appcast.status <= 299) {
    let document: unknown;
    try {
      document = JSON.parse(appcast.text);
    } catch {
      throw new ImportFailure("extensions.importNoInstallableVersion");
    }
    try {
      return releaseOf(chooseFromAppcast(document, appcastUrl, deps.appVersion), common);
    } catch (error) {
      if (error instanceof ImportFailure && error.key === "extensions.importVersionBlocked") throw error;
      throw new ImportFailure("extensions.importNoInstallableVersion");
    }
  }
  const latest = await deps.get(`${api}/repos/${path}/releases/latest`);
  if (latest.status < 200 || latest.status > 299)
    throw new ImportFailure("extensions.importGitHubReleasesError", { status: String(latest.status) });
  const release = JSON.parse(latest.text) as { tag_name?: unknown; published_at?: unknown; assets?: unknown };
  const asset = (Array.isArray(release.assets) ? (release.assets as GitHubAsset[]) : []).find(
    (entry) => typeof entry.name === "string" && isPackageName(entry.name),
  );
  if (!asset || typeof asset.browser_download_url !== "string") throw new ImportFailure("extensions.importNoAsset");
  return {
    ...common,
    downloadUrl: asset.browser_download_url,
    version: typeof release.tag_name === "string" ? release.tag_name.replace(/^v/, "") : undefined,
    assetSize: typeof asset.size === "number" ? asset.size : 0,
    ...(typeof release.published_at === "string" ? { publishedAt: release.published_at } : {}),
  };
}

export async function resolveImport(text: string, deps: ImportDeps): Promise<ResolvedRelease> {
  const entered = text.trim();
  if (entered === "") throw new ImportFailure("extensions.importInvalidUrl");
  let url: URL | null = null;
  try {
    url = new URL(entered);
  } catch {
    url = null;
  }
  if (url) {
    if (url.protocol !== "https:") throw new ImportFailure("extensions.importInvalidUrl");
    const path = url.pathname.toLowerCase();
    if (path.endsWith(packageSuffix)) {
      const name = lastSegment(url).replace(/\.velqext$/i, "");
      return {
        downloadUrl: url.href,
        displayName: name || "Extension",
        sourceKind: "package",
        sourceUrl: entered,
        assetSize: 0,
      };
    }
    if (path.endsWith("appcast.json")) return appcastRoute(deps, url.href, "appcast", entered);
    if (path.endsWith("manifest.json")) return manifestRoute(deps, url.href, entered);
    if (url.hostname.toLowerCase() !== githubWebHost) throw new ImportFailure("extensions.importInvalidUrl");
  }
  const named = parseGitHubRepo(entered);
  if (!named) throw new ImportFailure("extensions.importInvalidUrl");
  return githubRelease(deps, named.owner, named.repo, entered);
}

// A GitHub repository address normalised to its web address; any other text without trailing slashes.
export function normalisedSourceUrl(text: string): string {
  const named = parseGitHubRepo(text);
  if (named && (ownerRepo.test(text.trim()) || inWebAddress.test(text)))
    return `https://${githubWebHost}/${named.owner}/${named.repo}`;
  return text.trim().replace(/\/+$/, "");
}
