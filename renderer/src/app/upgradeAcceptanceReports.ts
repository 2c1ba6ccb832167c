// Under upgrade acceptance the main page tells the native side which storage
// owners it opened, and ends the run with a storage failure instead of
// waiting on the storage screen for a person who is not there.
import { invoke } from "../core/bridge";

// The native side takes a detail of at most this many bytes.
export const failureDetailMaxBytes = 2048;

export interface UpgradeAcceptanceReports {
  ownerReady(owner: string): Promise<void>;
  storageFailed(diagnostics: string): Promise<void>;
}

// The longest start of the text within the byte limit, cut between characters.
export function cutToBytes(text: string, maxBytes: number): string {
  const encoder = new TextEncoder();
  if (encoder.encode(text).length <= maxBytes) return text;
  let used = 0;
  let out = "";
  for (const character of text) {
    const size = encoder.encode(character).length;
    if (used + size > maxBytes) break;
    used += size;
    out += character;
  }
  return out;
}

export function upgradeAcceptanceReports(): UpgradeAcceptanceReports {
  return {
    ownerReady: async (owner) => void (await invoke("upgradeAcceptanceStartupProgress", { owner })),
    storageFailed: async (diagnostics) =>
      void (await invoke("upgradeAcceptanceStartupFailed", {
        failureCode: "upgrade_acceptance_storage_initialization_failed",
        detail: cutToBytes(diagnostics.replace(/\0/g, " "), failureDetailMaxBytes),
      })),
  };
}
