// A service instance's secret values, kept in the account token store (one
// entry per instance). Earlier versions kept them in the user-only store
// file "credentials.json"; such a record is moved at start and deleted from
// the file only once the token store holds it. Until then it is read as
// before, so a move that fails loses nothing. No value is ever logged.
import { serviceSecretNamespace } from "../model/secretFields";
import type { TokenSecrets } from "./capabilitySecrets";

// The store file's side: "credentials.json" through its client.
export interface LegacyCredentials {
  get<T = unknown>(key: string): T | undefined;
  delete(key: string): Promise<void>;
}

export interface ServiceSecretOwner {
  extensionId: string;
  id: string;
}

// The key an earlier version kept the record under in "credentials.json".
export const instanceCredentialKey = serviceSecretNamespace;

export interface LegacyMove {
  // Records moved that held a value (an empty one is only deleted).
  moved: number;
  // Records left in the file: the token store could not be read or written.
  kept: number;
}

export class ServiceSecretRecords {
  constructor(
    private readonly tokens: TokenSecrets,
    private readonly legacy: LegacyCredentials,
  ) {}

  // Reads each instance's token entry; answers the ids that could not be read.
  load(owners: readonly ServiceSecretOwner[]): Promise<string[]> {
    return this.tokens.load(owners.map((owner) => ({ extensionId: owner.extensionId, refKey: owner.id })));
  }

  of(owner: ServiceSecretOwner): Record<string, string> {
    return { ...this.legacyOf(owner), ...this.tokens.of(owner.id) };
  }

  async write(owner: ServiceSecretOwner, secrets: Record<string, string>): Promise<void> {
    await this.tokens.write(owner.extensionId, owner.id, secrets);
    await this.dropLegacy(owner);
  }

  async clear(owner: ServiceSecretOwner): Promise<void> {
    await this.tokens.clear(owner.extensionId, owner.id);
    await this.dropLegacy(owner);
  }

  // Moves the file's records of these instances to the token store. What
  // the token store already holds wins over the file: it is newer.
  async moveLegacy(owners: readonly ServiceSecretOwner[]): Promise<LegacyMove> {
    const result: LegacyMove = { moved: 0, kept: 0 };
    for (const owner of owners) {
      if (this.legacy.get(instanceCredentialKey(owner.extensionId, owner.id)) === undefined) continue;
      if (!this.tokens.has(owner.id)) {
        result.kept += 1;
        continue;
      }
      try {
        const held = this.legacyOf(owner);
        await this.write(owner, { ...held, ...this.tokens.of(owner.id) });
        if (Object.keys(held).length > 0) result.moved += 1;
      } catch {
        result.kept += 1;
      }
    }
    return result;
  }

  private legacyOf(owner: ServiceSecretOwner): Record<string, string> {
    const stored = this.legacy.get<unknown>(instanceCredentialKey(owner.extensionId, owner.id));
    const out: Record<string, string> = {};
    if (!stored || typeof stored !== "object" || Array.isArray(stored)) return out;
    for (const [key, value] of Object.entries(stored)) {
      if (value === null || value === undefined) continue;
      out[key] = typeof value === "string" ? value : JSON.stringify(value);
    }
    return out;
  }

  private async dropLegacy(owner: ServiceSecretOwner): Promise<void> {
    const key = instanceCredentialKey(owner.extensionId, owner.id);
    if (this.legacy.get(key) !== undefined) await this.legacy.delete(key);
  }
}
