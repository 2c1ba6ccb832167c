import type { HostLogEntry } from "../extensions/host/hostLog";
import type { LogCall, LogFacade, SemanticKind } from "../core/logFacade";

// The extension runtime's log records as the logging facade writes them: an
// event or line with its fields as a record of their own (not folded into the
// text), at the semantic kind the record names.

function callOf(lines: LogFacade, kind: SemanticKind): LogCall {
  const calls: Record<SemanticKind, LogCall> = {
    "terminal-failure": lines.terminalFailure,
    unavailable: lines.unavailable,
    degraded: lines.degraded,
    "safety-rejected": lines.safetyRejected,
    "terminal-result": lines.terminalResult,
    lifecycle: lines.lifecycle,
    "expected-skip": lines.expectedSkip,
    recovered: lines.recovered,
    step: lines.step,
    "hot-path": lines.hotPath,
  };
  return calls[kind] ?? lines.step;
}

function write(call: LogCall, text: string, fields: Record<string, unknown> | undefined): void {
  if (fields === undefined) call(text);
  else call(text, fields);
}

// A host record: its message, or its event, with its fields.
export function writeHostLog(lines: LogFacade, entry: HostLogEntry): void {
  write(callOf(lines, entry.kind), entry.message ?? entry.event ?? "extension.runtime", entry.fields);
}

// "extension.runtime.<kind>" at the kind of its suffix ("failed" is terminal-failure).
export function writeRuntimeEvent(lines: LogFacade, event: string, fields: Record<string, unknown>): void {
  const suffix = event.slice(event.lastIndexOf(".") + 1);
  const kind = (suffix === "failed" ? "terminal-failure" : suffix) as SemanticKind;
  write(callOf(lines, kind), event, fields);
}

// A step line and its fields.
export function writeStep(lines: LogFacade, line: string, fields?: Record<string, unknown>): void {
  write(lines.step, line, fields);
}
