// The main window's workflow executables in full, made after its first mount
// so that their modules do not compete with the page's; a failure is reported
// once and the program runs on with the executables it could make.
import { type ErrorContext, reportError } from "../../core/errors";

export const executableRegistryFailure: ErrorContext = {
  event: "[init-executable-registry.failed]",
  operation: "executable-registry-initialize",
  owner: "workflow-catalog",
  reason: "workflow_catalog_preparation_failed",
  stage: "after-first-mount",
};

export async function initializeExecutableRegistry(
  initialize: () => unknown,
  report: (error: unknown, context: ErrorContext) => unknown = reportError,
): Promise<boolean> {
  try {
    await initialize();
    return true;
  } catch (error) {
    report(error, executableRegistryFailure);
    return false;
  }
}
