import { describe, expect, it } from "vitest";
import type { InstalledExtensionRecord } from "../../../src/extensions/packages/installedRecords";
import {
  checkInstalledExtensionUpdate,
  evaluateAppcast,
  localAppcastPath,
  recordAfterCheck,
  type UpdateCheckDeps,
} from "../../../src/extensions/packages/updateCheck";

const sha = "b".repeat(64);
const record: InstalledExtensionRecord = {
  extensionId: "extension:community/alpha.tool",
  scope: "community",
  localId: "alpha.tool",
  name: "Alpha",
  installSource: "local-file",
  sourceUrl: "/home/p/packages/alpha.tool-1.2.0.velqext",
  packageHash: "h",
  permissions: [],
  version: "1.2.0",
  installedAt: 1,
  lastCheckedAt: 1,
};

function deps(overrides: Partial<UpdateCheckDeps> & { pages?: Record<string, unknown> }): UpdateCheckDeps {
  const pages = overrides.pages ?? {};
  return {
    appVersion: "1.0.0",
    get: async (url) => {
      const page = pages[url];
      if (page === undefined) return { status: 404, text: "" };
      if (typeof page === "number") return { status: page, text: "" };
      return { status: 200, text: JSON.stringify(page) };
    },
    readInstalledManifest: async () => JSON.stringify({ id: "tool", author: "Alpha" }),
    readLocalAppcast: async () => {
      throw new Error("no local appcast");
    },
    scanLocalDir: async () => [],
    githubApi: "https://api.test",
    githubRaw: "https://raw.test",
    ...overrides,
  };
}

describe("update checks", () => {
  it.each([
    {
      name: "a newer compatible version with a checksum",
      versions: [
        { version: "1.3.0", url: "https://cdn.test/a-1.3.0.velqext", sha256: sha },
        { version: "1.1.0", url: "https://cdn.test/a-1.1.0.velqext", sha256: sha },
      ],
      expected: {
        status: "available",
        target: { kind: "download", version: "1.3.0", downloadUrl: "https://cdn.test/a-1.3.0.velqext", sha256: sha },
      },
    },
    {
      name: "a newer version that needs a later program",
      versions: [{ version: "2.0.0", url: "https://cdn.test/a.velqext", sha256: sha, minAppVersion: "3.0.0" }],
      expected: { status: "blocked", version: "2.0.0", minAppVersion: "3.0.0" },
    },
    {
      name: "a newer version without a checksum",
      versions: [{ version: "v1.3.0", url: "https://cdn.test/a.velqext" }],
      expected: { status: "noSource" },
    },
    {
      name: "only older versions, a pre-release of the installed one and non-package addresses",
      versions: [
        { version: "1.2.0-beta.1", url: "https://cdn.test/a.velqext", sha256: sha },
        { version: "1.1.0", url: "https://cdn.test/a.velqext", sha256: sha },
        { version: "1.9.0", url: "https://cdn.test/a.zip", sha256: sha },
      ],
      expected: { status: "none" },
    },
  ])("a remote appcast with $name", ({ versions, expected }) => {
    expect(evaluateAppcast({ versions }, "https://pub.test/appcast.json", false, "1.2.0", "1.0.0")).toEqual(expected);
  });

  it("offers a local appcast's package path without a checksum", () => {
    expect(
      evaluateAppcast(
        { versions: [{ version: "1.4.0", url: "C:\\pkgs\\alpha.tool-1.4.0.velqext" }] },
        "file:///C:/pkgs/appcast.json",
        true,
        "1.2.0",
        "1.0.0",
      ),
    ).toEqual({
      status: "available",
      target: { kind: "file", version: "1.4.0", filePath: "C:\\pkgs\\alpha.tool-1.4.0.velqext" },
    });
  });

  it("finds a newer package file beside the one a local install came from", async () => {
    const scanned: string[] = [];
    const result = await checkInstalledExtensionUpdate(
      record,
      deps({
        scanLocalDir: async (dir) => {
          scanned.push(dir);
          return [
            "alpha.tool-1.1.0.velqext",
            "alpha.tool-1.3.0.velqext",
            "alpha.tool-1.2.5.VELQEXT",
            "beta-9.0.0.velqext",
          ];
        },
      }),
    );
    expect(scanned).toEqual(["/home/p/packages"]);
    expect(result).toEqual({
      status: "available",
      target: { kind: "file", version: "1.3.0", filePath: "/home/p/packages/alpha.tool-1.3.0.velqext" },
    });
  });

  it("reads the appcast the installed manifest names before anything else", async () => {
    const result = await checkInstalledExtensionUpdate(
      { ...record, installSource: "url", sourceUrl: "https://pub.test/appcast.json" },
      deps({
        readInstalledManifest: async () => JSON.stringify({ appcast: "https://pub.test/appcast.json" }),
        pages: {
          "https://pub.test/appcast.json": { versions: [{ version: "1.2.0", url: "x.velqext", sha256: sha }] },
        },
      }),
    );
    expect(result).toEqual({ status: "none" });
  });

  it("names a GitHub release without a checksum as an update without a source", async () => {
    const result = await checkInstalledExtensionUpdate(
      { ...record, installSource: "github", sourceUrl: "https://github.com/acme/alpha" },
      deps({
        pages: {
          "https://api.test/repos/acme/alpha": { default_branch: "main" },
          "https://api.test/repos/acme/alpha/releases/latest": {
            tag_name: "v1.5.0",
            assets: [{ name: "alpha.velqext" }],
          },
        },
      }),
    );
    expect(result).toEqual({ status: "noSource" });
  });

  it("leaves the markers of a check on the record", () => {
    expect(recordAfterCheck(record, { status: "blocked", version: "2.0.0", minAppVersion: "3.0.0" }, 99)).toMatchObject(
      { lastCheckedAt: 99, updateAvailable: false, updateBlocked: true, updateNoSource: false },
    );
  });

  it.each([
    ["file:///C:/pkgs/appcast.json", "C:/pkgs/appcast.json"],
    ["file:///home/p/appcast.json", "/home/p/appcast.json"],
    ["C:\\pkgs\\appcast.json", "C:\\pkgs\\appcast.json"],
    ["https://pub.test/appcast.json", null],
  ])("reads %s as the local appcast path %s", (appcast, path) => {
    expect(localAppcastPath(appcast)).toBe(path);
  });
});
