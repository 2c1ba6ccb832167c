// The lookup shortcut's workflow: one cursor text lookup node, recorded as a
// workflow run with its one step, whatever the lookup's outcome.
import type { RecordedRun } from "../../history/workflowRunRecorder";
import { normalizeHighlightColor } from "./cursorCaptureAnswer";
import { CursorCaptureProviderError, type CursorLookupParams, type CursorLookupResult } from "./cursorTextLookup";

export const cursorLookupWorkflowId = "app:cursor-lookup";
export const cursorCaptureExecutableId = "app:ocr/cursor-capture";
const cursorCaptureNodeId = "cursor-capture";

// Stored with the run; the Workflows page shows these in the user's language.
export const cursorLookupWorkflow = {
  workflowId: cursorLookupWorkflowId,
  workflowLabel: "Translate the word under the pointer",
  definition: {
    label: "Translate the word under the pointer",
    i18nKey: "workflows.builtin.cursorLookup",
    startMode: "shortcut",
    nodes: [{ nodeType: "step", nodeId: cursorCaptureNodeId, executableId: cursorCaptureExecutableId }],
  },
};
const cursorCaptureLabel = "Read the text under the pointer";

export interface CursorLookupNodeParams {
  scope: "word" | "sentence";
  showHighlight: boolean;
  highlightColor: string;
  service: string | null;
}

export const cursorLookupParamKeys = ["scope", "showHighlight", "highlightColor", "service"] as const;

// The node's parameters with their defaults; an unknown scope is kept so the lookup refuses it.
export function cursorLookupNodeParams(params: CursorLookupParams & { service?: unknown }): CursorLookupNodeParams {
  return {
    scope: (params.scope ?? "word") as "word" | "sentence",
    showHighlight: params.showHighlight ?? true,
    highlightColor: normalizeHighlightColor(params.highlightColor),
    service: typeof params.service === "string" && params.service !== "" ? params.service : null,
  };
}

const failureText = (error: unknown) =>
  error instanceof CursorCaptureProviderError
    ? `${error.failureCode}: ${error.diagnostic}`
    : error instanceof Error
      ? error.message
      : String(error);

// Runs the lookup as the run's one step; the lookup's answer or error is passed on unchanged.
export async function runRecordedCursorLookup(
  run: RecordedRun | null,
  params: CursorLookupNodeParams,
  lookup: () => Promise<CursorLookupResult>,
): Promise<CursorLookupResult> {
  const step = run?.step({
    stepPath: "0",
    sequence: 0,
    nodeId: cursorCaptureNodeId,
    executableId: cursorCaptureExecutableId,
    executableLabel: cursorCaptureLabel,
    effectiveParams: { ...params },
    safeParamKeys: cursorLookupParamKeys,
  });
  try {
    const result = await lookup();
    if (result.outcome === "text" && result.text.trim() !== "") {
      const output = { type: "text", value: result.text };
      step?.end({ status: "success", output });
      void run?.end({ status: "success", output });
    } else {
      const reason = result.outcome === "cancelled" ? result.reason : "no_text";
      step?.end({ status: "cancelled" });
      void run?.end({ status: "cancelled", reason });
    }
    return result;
  } catch (error) {
    step?.end({ status: "failure", error: failureText(error) });
    void run?.end({ status: "failure", error: failureText(error) });
    throw error;
  }
}
