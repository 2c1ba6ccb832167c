// Capability secrets over a token store: one record per capability instance
// under a name the store accepts, written only when it changed.
import { describe, expect, it } from "vitest";
import { CapabilitySecrets, capabilityTokenNamespace } from "../../../src/extensions/instances/capabilitySecrets";

const extensionId = "extension:community/acme.tool";
const refKey = (id: string) => `capability-ref:v1:service:${encodeURIComponent(`${extensionId}#default`)}:${id}`;

function tokenStore() {
  const tokens = new Map<string, string>();
  const calls: string[] = [];
  const broken = new Set<string>();
  return {
    tokens,
    calls,
    broken,
    store: {
      get: async (namespace: string) => {
        calls.push("get");
        if (broken.has(namespace)) throw "failed to read account secure token: Platform secure storage failure";
        return tokens.get(namespace) ?? null;
      },
      set: async (namespace: string, token: string) => void (calls.push("set"), tokens.set(namespace, token)),
      clear: async (namespace: string) => void (calls.push("clear"), tokens.delete(namespace)),
    },
  };
}

describe("capability secrets", () => {
  it("names each capability instance's entry within the token store's alphabet and length", async () => {
    const name = await capabilityTokenNamespace(extensionId, refKey("translate"));
    expect(name).toMatch(/^[A-Za-z0-9:_-]{16,128}$/);
    expect(await capabilityTokenNamespace(extensionId, refKey("detect"))).not.toBe(name);
  });

  it("writes a record only when it changed, and clears the entry when it is empty", async () => {
    const { store, tokens, calls } = tokenStore();
    const secrets = new CapabilitySecrets(store);
    await secrets.write(extensionId, refKey("translate"), { apiKey: "k1" });
    await secrets.write(extensionId, refKey("translate"), { apiKey: "k1" });
    expect(calls).toEqual(["set"]);
    expect([...tokens.values()]).toEqual([JSON.stringify({ apiKey: "k1" })]);
    expect(secrets.of(refKey("translate"))).toEqual({ apiKey: "k1" });
    await secrets.write(extensionId, refKey("translate"), {});
    expect(calls).toEqual(["set", "clear"]);
    expect(tokens.size).toBe(0);
  });

  it("loads every readable record and names the ones that could not be read", async () => {
    const { store, tokens, broken } = tokenStore();
    tokens.set(await capabilityTokenNamespace(extensionId, refKey("a")), JSON.stringify({ apiKey: "ka" }));
    tokens.set(await capabilityTokenNamespace(extensionId, refKey("b")), "not json");
    broken.add(await capabilityTokenNamespace(extensionId, refKey("c")));
    tokens.set(await capabilityTokenNamespace(extensionId, refKey("d")), JSON.stringify({ token: "kd", n: 5 }));
    const secrets = new CapabilitySecrets(store);
    const unread = await secrets.load(["a", "b", "c", "d"].map((id) => ({ extensionId, refKey: refKey(id) })));
    expect(unread).toEqual([refKey("b"), refKey("c")]);
    expect(secrets.of(refKey("a"))).toEqual({ apiKey: "ka" });
    expect(secrets.of(refKey("d"))).toEqual({ token: "kd" });
    expect(secrets.of(refKey("c"))).toEqual({});
  });
});
