// Why the capsule's action found no text, in the person's words: the reason
// the selection capture answered, mapped to one catalogue line.
import type { TextKey } from "../../core/i18n/en";

const changed = new Set([
  "EVIDENCE_MISMATCH",
  "EVIDENCE_CHANGED",
  "CANDIDATE_CONFLICT",
  "STALE_SNAPSHOT",
  "TARGET_MISMATCH",
  "CLIPBOARD_CHANGED",
  "TARGET_COPY_NOT_STABLE",
]);
const nothingSelected = new Set(["NO_SELECTION", "NO_SNAPSHOT", "AX_NO_SELECTION"]);

export function capsuleRefusalKey(reason: string | undefined): TextKey {
  if (reason === undefined || reason === "") return "capsule.refused.unread";
  if (changed.has(reason)) return "capsule.refused.changed";
  if (nothingSelected.has(reason)) return "capsule.refused.nothingSelected";
  if (reason === "HIGH_INTEGRITY_TARGET_UNAVAILABLE") return "capsule.refused.elevated";
  if (reason === "PERMISSION_NOT_GRANTED_ACCESSIBILITY") return "capsule.refused.permission";
  return "capsule.refused.unread";
}
