import { createHash } from "node:crypto";
import { describe, expect, it } from "vitest";
import { buildConfigIdentity } from "../../../src/extensions/model/configIdentity";
import {
  isConfigReady,
  materializeFieldValues,
  normalizeField,
  normalizeFieldValue,
} from "../../../src/extensions/model/fields";
import { formatRefKey, parseInstanceId, parseRefKey } from "../../../src/extensions/model/ids";
import { applyEnrichedFields, buildExtensionMetadata } from "../../../src/extensions/model/metadata";
import {
  buildRuntimeConfig,
  capabilitySecretNamespace,
  serviceSecretNamespace,
  splitSecretValues,
} from "../../../src/extensions/model/secretFields";
import type { ExtensionManifest } from "../../../src/extensions/model/manifest";

const instanceId = "extension:official/velquist.llm#work";

const manifest: ExtensionManifest = {
  id: "llm",
  manifestVersion: 1,
  name: "LLM",
  version: "1.2.0",
  permissions: ["network"],
  service: {
    preferences: {
      apiKey: {
        schema: { type: "string", title: "Key" },
        control: { widget: "password" },
        secret: true,
        required: true,
      },
      prompt: {
        schema: { type: "string", default: "Translate {text}" },
        control: { widget: "textarea" },
        dynamicPlaceholders: true,
      },
      headers: {
        schema: { type: "object", additionalProperties: { type: "string" } },
        control: { widget: "headers-editor" },
      },
      rules: { schema: { type: "array", items: { type: "object" } }, control: { widget: "list" } },
      theme: { schema: { type: "string", enum: ["a", "b"] }, control: { widget: "select" }, affectsResult: false },
      model: { schema: { type: "string" }, control: { widget: "file" } },
    },
  },
  capabilities: [{ id: "translate", kind: "translation", input: "text", output: "translation-result" }],
};

describe("identifiers", () => {
  it("parses instance ids and round-trips reference keys", () => {
    expect(parseInstanceId(instanceId)).toEqual({
      origin: "official",
      localId: "velquist.llm",
      suffix: "work",
      extensionId: "extension:official/velquist.llm",
    });
    for (const bad of ["extension:other/x#1", "extension:official/x", "x#1", "extension:official/#1"]) {
      expect(parseInstanceId(bad), bad).toBeNull();
    }
    const refKey = formatRefKey("service", instanceId, "cap:1");
    expect(refKey).toBe("capability-ref:v1:service:extension%3Aofficial%2Fvelquist.llm%23work:cap:1");
    expect(parseRefKey(refKey)).toEqual({ ownerType: "service", ownerId: instanceId, capabilityInstanceId: "cap:1" });
    expect(parseRefKey("capability-ref:v1:robot:x:y")).toBeNull();
    expect(parseRefKey("capability-ref:v2:service:x:y")).toBeNull();
  });
});

describe("fields and configuration", () => {
  const metadata = buildExtensionMetadata("extension:official/velquist.llm", manifest, { bundleSize: 42 });
  const fields = metadata.service!.preferences!;

  it("builds metadata with normalised fields and merges what the VM reported", () => {
    expect(metadata.id).toBe("extension:official/velquist.llm");
    expect(metadata.bundleSize).toBe(42);
    expect(fields.apiKey).toMatchObject({ label: "Key", type: "password", secret: true, required: true });
    expect(fields.theme!.options).toEqual(["a", "b"]);
    expect(normalizeField(manifest.service!.preferences!.prompt!).default).toBe("Translate {text}");
    const changed = applyEnrichedFields(metadata, {
      service: {
        preferences: { prompt: { deps: ["apiKey"], hasPreview: true, hasWhen: true }, missing: { deps: ["x"] } },
      },
    });
    expect(changed).toBe(true);
    expect(fields.prompt).toMatchObject({ deps: ["apiKey"], hasPreview: true, hasWhen: true });
    expect(fields.missing).toBeUndefined();
    expect(
      applyEnrichedFields(metadata, {
        service: { preferences: { prompt: { deps: ["apiKey"], hasPreview: true, hasWhen: true } } },
      }),
    ).toBe(false);
  });

  it("fills defaults, normalises values and tells when the configuration is ready", () => {
    expect(materializeFieldValues(fields, { apiKey: "k" })).toEqual({
      apiKey: "k",
      prompt: "Translate {text}",
      rules: [],
    });
    expect(normalizeFieldValue(fields.headers!, '{"b":2,"a":"x"}')).toEqual({ a: "x", b: "2" });
    expect(Object.keys(normalizeFieldValue({ type: "json-editor" }, { z: { b: 1, a: 2 }, a: 0 }) as object)).toEqual([
      "a",
      "z",
    ]);
    expect(isConfigReady(fields, { apiKey: " " })).toBe(false);
    expect(isConfigReady(fields, { apiKey: "k" })).toBe(true);
  });

  it("keeps secrets out of settings and digests them in the cache identity", async () => {
    expect(splitSecretValues(fields, { apiKey: "k", prompt: "p", model: null })).toEqual({
      settings: { prompt: "p", model: null },
      secrets: { apiKey: "k" },
    });
    expect(splitSecretValues(fields, { apiKey: null }).secrets).toEqual({});
    expect(buildRuntimeConfig(fields, { headers: '{"b":"1","a":"2"}' }, { apiKey: "k" })).toEqual({
      apiKey: "k",
      headers: { a: "2", b: "1" },
      prompt: "Translate {text}",
      rules: [],
    });
    expect(serviceSecretNamespace("extension:official/velquist.llm", instanceId)).toBe(
      `extension/extension:official/velquist.llm/instances/${instanceId}/fields`,
    );
    expect(capabilitySecretNamespace("e", "capability-ref:v1:service:a:b")).toBe(
      "extension/e/capability-instances/capability-ref%3Av1%3Aservice%3Aa%3Ab/preferences",
    );
    const identity = await buildConfigIdentity(
      fields,
      {
        apiKey: "sk-1",
        prompt: "Translate {text|uppercase}",
        headers: { b: "1", a: "2" },
        theme: "a",
        model: "models/x.bin",
      },
      { placeholderValues: { text: "hi" } },
    );
    const digest = createHash("sha256").update('apiKey\u0000"sk-1"').digest("hex");
    expect(identity).toEqual({
      apiKey: { kind: "secret-digest", algorithm: "sha256", digest },
      headers: { a: "2", b: "1" },
      model: { kind: "managed-file", path: "models/x.bin" },
      prompt: "Translate HI",
    });
    expect(Object.keys(identity)).toEqual(["apiKey", "headers", "model", "prompt"]);
  });
});
