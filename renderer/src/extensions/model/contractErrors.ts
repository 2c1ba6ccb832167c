// The one error every output and stream contract check fails with.

export const outputContractCode = "extension_output_contract_mismatch";

export class ExtensionOutputContractError extends Error {
  override name = "ExtensionOutputContractError";
  readonly messageKey = "extensions.error.invalidOutput";
  readonly code = outputContractCode;
  readonly failureKind = "expected";
  constructor(
    message: string,
    readonly details: string,
  ) {
    super(message);
  }
}

export function outputMismatch(outputType: string, path: string, reason: string): ExtensionOutputContractError {
  return new ExtensionOutputContractError(
    `Capability output does not match the declared ${outputType} contract.`,
    `${path}: ${reason}`,
  );
}

export const streamShapeMessage = "A capability stream must emit either one snapshot or one or more deltas.";

export function streamChunkMismatch(outputType: string, path: string, reason: string): ExtensionOutputContractError {
  return new ExtensionOutputContractError(
    `Capability stream chunk does not match the declared ${outputType} contract.`,
    `${path}: ${reason}`,
  );
}
