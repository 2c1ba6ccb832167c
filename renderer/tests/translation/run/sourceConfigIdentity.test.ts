import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import type { ExtensionManifest } from "../../../src/extensions/model/manifest";
import { buildExtensionMetadata } from "../../../src/extensions/model/metadata";
import type { ExtensionMetadata } from "../../../src/extensions/runtime/types";
import {
  configHashOfIdentity,
  configIdentityOf,
  type SourceConfiguration,
} from "../../../src/translation/run/sourceConfigIdentity";
import type { SourceDescription } from "../../../src/translation/run/translationHistoryWriter";

const extensionId = "extension:community/acme.phrase";
const manifest: ExtensionManifest = {
  id: "phrase",
  manifestVersion: 1,
  name: "Phrase",
  version: "1.0.0",
  permissions: ["network"],
  service: {
    preferences: {
      // A secret whose name says nothing of it.
      passphrase: { schema: { type: "string" }, control: { widget: "password" }, secret: true },
      region: { schema: { type: "string", default: "eu" }, control: { widget: "text" }, affectsResult: false },
      model: { schema: { type: "string", default: "small" }, control: { widget: "text" } },
      glossary: { schema: { type: "string" }, control: { widget: "file" } },
    },
  },
  capabilities: [
    {
      id: "translate",
      kind: "translation",
      input: "text",
      output: "text",
      cacheVersion: "3",
      preferences: {
        tone: { schema: { type: "string", default: "plain" }, control: { widget: "text" } },
        note: { schema: { type: "string" }, control: { widget: "text" }, affectsResult: false },
      },
    },
  ],
};
const metadata = buildExtensionMetadata(extensionId, manifest) as unknown as ExtensionMetadata;
const source: SourceDescription = {
  id: "capability-ref:v1:service:x:translate",
  capabilityInstanceRefKey: "capability-ref:v1:service:x:translate",
  serviceInstanceId: `${extensionId}#work`,
  extensionId,
  capabilityId: "translate",
  name: "Phrase",
  capabilityDisplayName: "Translate",
  capabilityInstance: {},
};
const base: SourceConfiguration = {
  metadata,
  capabilityId: "translate",
  serviceValues: { passphrase: "open sesame", region: "eu", model: "small" },
  capabilityValues: { tone: "plain", note: "" },
};
const hashOf = async (configuration: SourceConfiguration) =>
  configHashOfIdentity(source, await configIdentityOf(configuration));

describe("the result-cache identity of a source", () => {
  it("holds only fields that affect results, a secret as its digest, and the capability's revision", async () => {
    const identity = await configIdentityOf(base);
    const digest = createHash("sha256").update('passphrase\u0000"open sesame"').digest("hex");
    expect(identity).toEqual({
      service: {
        passphrase: { kind: "secret-digest", algorithm: "sha256", digest },
        model: "small",
        glossary: { kind: "managed-file" },
      },
      capability: { tone: "plain" },
      revision: "3",
    });
    expect(JSON.stringify(identity)).not.toContain("open sesame");
  });

  it("keeps its hash when a setting that does not affect results changes and loses it for one that does", async () => {
    const cases: { name: string; change: Partial<SourceConfiguration>; same: boolean }[] = [
      {
        name: "service display setting",
        change: { serviceValues: { ...base.serviceValues, region: "us" } },
        same: true,
      },
      { name: "capability note", change: { capabilityValues: { ...base.capabilityValues, note: "x" } }, same: true },
      {
        name: "default written out",
        change: { serviceValues: { passphrase: "open sesame", region: "eu" } },
        same: true,
      },
      { name: "secret", change: { serviceValues: { ...base.serviceValues, passphrase: "close" } }, same: false },
      { name: "model", change: { serviceValues: { ...base.serviceValues, model: "large" } }, same: false },
      { name: "capability tone", change: { capabilityValues: { tone: "formal" } }, same: false },
    ];
    const before = await hashOf(base);
    for (const { name, change, same } of cases) {
      const after = await hashOf({ ...base, ...change });
      expect(after === before, name).toBe(same);
    }
  });

  it("names a file field by its download, else by its path", async () => {
    const withFile = { ...base, serviceValues: { ...base.serviceValues, glossary: "downloads/g.db" } };
    expect((await configIdentityOf(withFile)).service.glossary).toEqual({
      kind: "managed-file",
      path: "downloads/g.db",
    });
    const resource = { id: "k", sourceKind: "download", downloadItemId: "t1", sizeBytes: 9 };
    const managed = await configIdentityOf({ ...withFile, fileResource: () => resource });
    expect(managed.service.glossary).toEqual({ kind: "managed-file", ...resource });
  });

  it("keeps values of an extension the runtime does not know only as digests", async () => {
    const identity = await configIdentityOf({ ...base, metadata: undefined });
    expect(JSON.stringify(identity)).not.toContain("open sesame");
    expect(
      Object.values(identity.service).every((value) => (value as { kind?: string }).kind === "secret-digest"),
    ).toBe(true);
  });
});
