import { describe, expect, it } from "vitest";
import type { InstalledExtensionRecord } from "../../../src/extensions/packages/installedRecords";
import { InstallFailure } from "../../../src/extensions/packages/installFailures";
import { authorSlug, compareVersions, localIdOf, parseVersion } from "../../../src/extensions/packages/packageIdentity";
import { reviewPreparedPackage, type ReviewContext } from "../../../src/extensions/packages/packageReview";

const installed = (overrides: Partial<InstalledExtensionRecord> = {}): InstalledExtensionRecord => ({
  extensionId: "extension:community/acme-tools.reverse",
  scope: "community",
  localId: "acme-tools.reverse",
  name: "Reverse",
  installSource: "local-file",
  sourceUrl: "/packages/reverse-1.0.0.velqext",
  packageHash: "h1",
  permissions: ["translate"],
  version: "1.0.0",
  installedAt: 1,
  lastCheckedAt: 1,
  ...overrides,
});

const manifest = (overrides: Record<string, unknown> = {}) =>
  JSON.stringify({
    id: "reverse",
    author: "Acme Tools <dev@acme.example>",
    version: "1.0.0",
    permissions: ["translate"],
    ...overrides,
  });

const fileContext: ReviewContext = { installSource: "local-file", sourceUrl: "/packages/reverse.velqext" };

async function review(
  manifestStr: string,
  options: { records?: InstalledExtensionRecord[]; context?: ReviewContext; locale?: Record<string, string> } = {},
) {
  return reviewPreparedPackage(
    { tempId: "_install_0123", manifestStr, packageHash: "h2" },
    options.context ?? fileContext,
    { installed: options.records ?? [], appVersion: "1.4.0", readLocale: async () => options.locale ?? null },
  );
}

async function refusal(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
    return "accepted";
  } catch (error) {
    return error instanceof InstallFailure ? error.kind : `other: ${String(error)}`;
  }
}

describe("package identity", () => {
  it("derives the same local id as the native side", () => {
    const cases: Array<[string | undefined, string, string | null]> = [
      ["Acme Tools <dev@acme.example>", "reverse", "acme-tools.reverse"],
      ["jane@example.com", "pad", "jane.pad"],
      ["  Ünïcode   Author  ", "x", "n-code-author.x"],
      [undefined, "solo", "solo"],
      ["Acme", "../up", null],
      ["Acme", "", null],
    ];
    for (const [author, id, expected] of cases) expect(localIdOf({ id, author }), `${author} ${id}`).toBe(expected);
    expect(authorSlug("A".repeat(40))).toHaveLength(32);
  });

  it("compares the three numbers only; what does not parse compares equal", () => {
    expect(compareVersions("1.2.0-beta.1", "1.2.0")).toBe(0);
    expect(compareVersions("v1.10.0", "1.9.9")).toBeGreaterThan(0);
    expect(parseVersion("01.2.0")).toBeNull();
    expect(parseVersion("1.2.0+build")).toBeNull();
    expect(compareVersions("01.2.0", "9.9.9")).toBe(0);
  });
});

describe("reviewPreparedPackage", () => {
  it("names a new community package, its permissions and its locale name", async () => {
    const found = await review(manifest({ name: "%name%", permissions: ["translate", "network", "network"] }), {
      locale: { name: "Reverse Translator" },
    });
    expect(found).toMatchObject({
      scope: "community",
      localId: "acme-tools.reverse",
      extensionId: "extension:community/acme-tools.reverse",
      name: "Reverse Translator",
      version: "1.0.0",
      permissions: ["translate", "network"],
      addedPermissions: [],
      update: null,
    });
  });

  it("finds the installed version an update replaces and the permissions it adds", async () => {
    const found = await review(manifest({ version: "1.1.0", permissions: ["translate", "network"] }), {
      records: [installed()],
    });
    expect(found.update?.version).toBe("1.0.0");
    expect(found.addedPermissions).toEqual(["network"]);
  });

  it("refuses what may not be installed here", async () => {
    const network: ReviewContext = { installSource: "url", sourceUrl: "https://other.example/r.velqext" };
    const cases: Array<[string, string, Parameters<typeof review>[1], string]> = [
      ["newer app", manifest({ minAppVersion: "2.0.0" }), {}, "app_version_incompatible"],
      ["bad platforms", manifest({ platforms: ["amiga"] }), {}, "platform_declaration_invalid"],
      ["other platform", manifest({ platforms: ["linux"] }), {}, "platform_incompatible"],
      ["not JSON", "{", {}, "install_failed"],
      ["same version", manifest(), { records: [installed()] }, "update_downgrade_rejected"],
      ["older version", manifest({ version: "0.9.0" }), { records: [installed()] }, "update_downgrade_rejected"],
      [
        "another source",
        manifest({ version: "1.1.0" }),
        {
          records: [installed({ installSource: "url", sourceUrl: "https://acme.example/r.velqext" })],
          context: network,
        },
        "update_source_mismatch",
      ],
      [
        "named update of another extension",
        manifest({ version: "2.0.0" }),
        {
          records: [installed({ extensionId: "extension:community/acme-tools.other", localId: "acme-tools.other" })],
          context: { ...fileContext, updateOf: "extension:community/acme-tools.other" },
        },
        "update_identity_mismatch",
      ],
      [
        "same local id in the official scope",
        manifest(),
        { records: [installed({ extensionId: "extension:official/acme-tools.reverse", scope: "official" })] },
        "scope_conflict",
      ],
    ];
    for (const [label, text, options, expected] of cases)
      expect(await refusal(review(text, options)), label).toBe(expected);
  });

  it("takes an update from a local file whatever the installed source", async () => {
    const found = await review(manifest({ version: "1.1.0" }), {
      records: [installed({ installSource: "url", sourceUrl: "https://acme.example/r.velqext" })],
    });
    expect(found.update?.extensionId).toBe("extension:community/acme-tools.reverse");
  });
});
