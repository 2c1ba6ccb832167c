// Secret preference values of service and capability instances, kept in
// the account token store (the system's credential manager), one record per
// instance. The store takes only short names of letters, digits, "-", ":"
// and "_", so an instance's namespace is named there by its SHA-256. The
// main window keeps what it read, so a run is configured without a round
// trip. No value is ever logged.
import { sha256Hex } from "../../core/bytes";
import { capabilitySecretNamespace, serviceSecretNamespace } from "../model/secretFields";

export interface TokenStore {
  get(namespace: string): Promise<string | null>;
  set(namespace: string, token: string): Promise<void>;
  clear(namespace: string): Promise<void>;
}

const tokenNamespaceOf = async (namespace: string) => `velquist-extension-secrets:${await sha256Hex(namespace)}`;

export function capabilityTokenNamespace(extensionId: string, refKey: string): Promise<string> {
  return tokenNamespaceOf(capabilitySecretNamespace(extensionId, refKey));
}

export function serviceTokenNamespace(extensionId: string, instanceId: string): Promise<string> {
  return tokenNamespaceOf(serviceSecretNamespace(extensionId, instanceId));
}

function parseRecord(token: string | null): Record<string, string> {
  if (token === null) return {};
  const parsed: unknown = JSON.parse(token);
  if (!parsed || typeof parsed !== "object" || Array.isArray(parsed))
    throw new Error("the stored capability secrets are not a record");
  const out: Record<string, string> = {};
  for (const [key, value] of Object.entries(parsed)) if (typeof value === "string") out[key] = value;
  return out;
}

const sameRecord = (a: Record<string, string>, b: Record<string, string>) =>
  Object.keys(a).length === Object.keys(b).length && Object.entries(a).every(([key, value]) => b[key] === value);

// One record per key (a capability instance's reference key, a service
// instance's id), its entry named from the extension id and the key.
export class TokenSecrets {
  private readonly known = new Map<string, Record<string, string>>();

  constructor(
    private readonly tokens: TokenStore,
    private readonly namespaceOf: (extensionId: string, key: string) => Promise<string>,
  ) {}

  // Reads the stored secrets of each instance into memory; one that cannot
  // be read does not keep the others from loading. Answers the keys of
  // those that could not be read.
  async load(entries: ReadonlyArray<{ extensionId: string; refKey: string }>): Promise<string[]> {
    const unread: string[] = [];
    for (const { extensionId, refKey } of entries) {
      try {
        this.known.set(refKey, parseRecord(await this.tokens.get(await this.namespaceOf(extensionId, refKey))));
      } catch {
        unread.push(refKey);
      }
    }
    return unread;
  }

  // Whether the key's stored record was read (an unread one is not known).
  has(refKey: string): boolean {
    return this.known.has(refKey);
  }

  of(refKey: string): Record<string, string> {
    return { ...this.known.get(refKey) };
  }

  // Writes the record only when it changed; an empty one clears the entry.
  async write(extensionId: string, refKey: string, secrets: Record<string, string>): Promise<void> {
    if (sameRecord(secrets, this.known.get(refKey) ?? {}) && this.known.has(refKey)) return;
    const namespace = await this.namespaceOf(extensionId, refKey);
    if (Object.keys(secrets).length === 0) await this.tokens.clear(namespace);
    else await this.tokens.set(namespace, JSON.stringify(secrets));
    this.known.set(refKey, { ...secrets });
  }

  async clear(extensionId: string, refKey: string): Promise<void> {
    await this.tokens.clear(await this.namespaceOf(extensionId, refKey));
    this.known.delete(refKey);
  }
}

export class CapabilitySecrets extends TokenSecrets {
  constructor(tokens: TokenStore) {
    super(tokens, capabilityTokenNamespace);
  }
}

export class ServiceSecrets extends TokenSecrets {
  constructor(tokens: TokenStore) {
    super(tokens, serviceTokenNamespace);
  }
}
