import type { ErrorContext } from "../core/errors";

// The capsule whose settings or local store did not open: it draws its page
// with this failure rather than none.
export const capsuleBootstrapFailure: ErrorContext = {
  event: "[capsule.bootstrap.failed]",
  operation: "critical-storage-initialization",
  owner: "capsule-bootstrap",
  reason: "critical-storage-unavailable",
  stage: "initialize",
  surface: "capsule",
};
