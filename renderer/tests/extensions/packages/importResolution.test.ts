import { describe, expect, it } from "vitest";
import {
  ImportFailure,
  normalisedSourceUrl,
  parseGitHubRepo,
  resolveImport,
  type FetchedText,
} from "../../../src/extensions/packages/importResolution";

const sha = "a".repeat(64);
const api = "https://api.test";
const raw = "https://raw.test";

function web(pages: Record<string, unknown>) {
  const asked: string[] = [];
  const get = async (url: string): Promise<FetchedText> => {
    asked.push(url);
    const page = pages[url];
    if (page === undefined) return { status: 404, text: "" };
    if (typeof page === "number") return { status: page, text: "" };
    return { status: 200, text: JSON.stringify(page) };
  };
  return { asked, deps: { get, appVersion: "1.5.0", githubApi: api, githubRaw: raw } };
}

const appcast = {
  identifier: "Acme Reverse",
  versions: [
    { version: "1.0.0", url: "pkgs/reverse-1.0.0.velqext", sha256: sha },
    { version: "v1.2.0", url: "https://cdn.test/reverse-1.2.0.velqext", sha256: sha, publishedAt: "2026-01-02" },
    { version: "1.3.0", url: "https://cdn.test/reverse-1.3.0.velqext" },
    { version: "1.4.0", url: "http://cdn.test/reverse-1.4.0.velqext", sha256: sha },
    { version: "2.0.0", url: "https://cdn.test/reverse-2.0.0.velqext", sha256: sha, minAppVersion: "9.0.0" },
  ],
};

async function failureOf(
  promise: Promise<unknown>,
): Promise<{ key: string; params: Record<string, string>; message: string }> {
  try {
    await promise;
  } catch (error) {
    expect(error).toBeInstanceOf(ImportFailure);
    const failure = error as ImportFailure;
    return { key: failure.key, params: failure.params, message: failure.message };
  }
  throw new Error("resolved");
}

describe("import resolution", () => {
  it("takes the highest compatible version with a checksum from an appcast", async () => {
    const { deps } = web({ "https://pub.test/x/appcast.json": appcast });
    expect(await resolveImport("https://pub.test/x/appcast.json", deps)).toEqual({
      downloadUrl: "https://cdn.test/reverse-1.2.0.velqext",
      sha256: sha,
      version: "v1.2.0",
      publishedAt: "2026-01-02",
      assetSize: 0,
      displayName: "Acme Reverse",
      sourceKind: "appcast",
      sourceUrl: "https://pub.test/x/appcast.json",
    });
  });

  it("fails naming a newer version that needs a later program when none is compatible", async () => {
    const { deps } = web({
      "https://pub.test/appcast.json": { versions: [appcast.versions[4]] },
    });
    expect(await failureOf(resolveImport("https://pub.test/appcast.json", deps))).toMatchObject({
      key: "extensions.importVersionBlocked",
      params: { version: "2.0.0", minAppVersion: "9.0.0" },
    });
  });

  it("follows a manifest to the appcast it names", async () => {
    const { deps } = web({
      "https://pub.test/ext/manifest.json": { manifestVersion: 1, name: "Reverse", appcast: "appcast.json" },
      "https://pub.test/ext/appcast.json": appcast,
    });
    expect(await resolveImport("https://pub.test/ext/manifest.json", deps)).toMatchObject({
      displayName: "Reverse",
      sourceKind: "manifest",
      version: "v1.2.0",
    });
  });

  it("reads a repository's appcast, or its latest release's package asset without a checksum", async () => {
    const withAppcast = web({
      [`${api}/repos/acme/reverse`]: { default_branch: "trunk" },
      [`${raw}/acme/reverse/trunk/appcast.json`]: appcast,
    });
    expect(await resolveImport("https://github.com/acme/reverse/tree/trunk", withAppcast.deps)).toMatchObject({
      downloadUrl: "https://cdn.test/reverse-1.2.0.velqext",
      sha256: sha,
      owner: "acme",
      repo: "reverse",
      displayName: "acme/reverse",
      sourceKind: "github",
    });
    const releaseOnly = web({
      [`${api}/repos/acme/reverse`]: { default_branch: "main" },
      [`${api}/repos/acme/reverse/releases/latest`]: {
        tag_name: "v1.7.0",
        published_at: "2026-02-01",
        assets: [
          { name: "notes.txt", size: 1, browser_download_url: "https://dl.test/notes.txt" },
          { name: "reverse.velqext", size: 999, browser_download_url: "https://dl.test/reverse.velqext" },
        ],
      },
    });
    const release = await resolveImport("acme/reverse", releaseOnly.deps);
    expect(release).toMatchObject({
      downloadUrl: "https://dl.test/reverse.velqext",
      version: "1.7.0",
      assetSize: 999,
    });
    expect(release.sha256).toBeUndefined();
  });

  it.each([
    ["", "extensions.importInvalidUrl", ""],
    ["http://pub.test/appcast.json", "extensions.importInvalidUrl", ""],
    ["https://pub.test/other/page", "extensions.importInvalidUrl", ""],
    ["not a repository", "extensions.importInvalidUrl", ""],
    ["https://pub.test/missing/appcast.json", "extensions.importHttpError", "HTTP error: 404"],
    ["https://pub.test/empty/appcast.json", "extensions.importNoInstallableVersion", ""],
    ["https://pub.test/nosum/appcast.json", "extensions.importNoInstallableVersion", ""],
    ["https://pub.test/v2/manifest.json", "extensions.importInvalidUrl", ""],
    ["https://pub.test/noappcast/manifest.json", "extensions.importManifestMissingAppcast", ""],
    ["https://pub.test/httpappcast/manifest.json", "extensions.importInvalidUrl", ""],
    ["gone/repo", "extensions.importGitHubError", "GitHub API error: 404"],
    ["acme/noasset", "extensions.importNoAsset", ""],
    ["acme/norelease", "extensions.importGitHubReleasesError", "GitHub releases API error: 403"],
  ])("refuses %j with %s", async (text, key, message) => {
    const { deps } = web({
      "https://pub.test/empty/appcast.json": { entries: [] },
      "https://pub.test/nosum/appcast.json": { versions: [appcast.versions[2]] },
      "https://pub.test/v2/manifest.json": { manifestVersion: 2, appcast: "appcast.json" },
      "https://pub.test/noappcast/manifest.json": { manifestVersion: 1 },
      "https://pub.test/httpappcast/manifest.json": { manifestVersion: 1, appcast: "http://pub.test/appcast.json" },
      [`${api}/repos/acme/noasset`]: {},
      [`${api}/repos/acme/noasset/releases/latest`]: { tag_name: "v1.0.0", assets: [] },
      [`${api}/repos/acme/norelease`]: {},
      [`${api}/repos/acme/norelease/releases/latest`]: 403,
    });
    const failure = await failureOf(resolveImport(text, deps));
    expect(failure.key).toBe(key);
    if (message) expect(failure.message).toBe(message);
  });

  it("takes a package address as a release without version or checksum", async () => {
    const { deps, asked } = web({});
    expect(await resolveImport("https://pub.test/files/My%20Tool.VELQEXT", deps)).toEqual({
      downloadUrl: "https://pub.test/files/My%20Tool.VELQEXT",
      displayName: "My Tool",
      sourceKind: "package",
      sourceUrl: "https://pub.test/files/My%20Tool.VELQEXT",
      assetSize: 0,
    });
    expect(asked).toEqual([]);
  });

  it.each([
    ["acme/reverse", { owner: "acme", repo: "reverse" }, "https://github.com/acme/reverse"],
    [
      "see https://github.com/acme/re.verse.git please",
      { owner: "acme", repo: "re.verse" },
      "https://github.com/acme/re.verse",
    ],
    ["../etc", null, "../etc"],
    ["https://pub.test/x/", null, "https://pub.test/x"],
  ])("names the repository of %j", (text, repository, source) => {
    expect(parseGitHubRepo(text)).toEqual(repository);
    expect(normalisedSourceUrl(text)).toBe(source);
  });
});
