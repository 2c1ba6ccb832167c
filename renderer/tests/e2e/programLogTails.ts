// The last lines of the logs of the programs a test file started, for the
// output of a test that fails: CI keeps the output, not the program's folder,
// which goes when the program stops, so the lines are kept at its stop.
import { programLogLines } from "./desktopControl";

const tailLines = 80;
const lineChars = 400;

interface StartedProgram {
  readonly folders: readonly string[];
  stoppedAt?: number;
  kept?: string[];
}

const started: StartedProgram[] = [];

async function tail(folders: readonly string[]): Promise<string[]> {
  const lines: string[] = [];
  for (const folder of folders) lines.push(...(await programLogLines(folder).catch(() => [])));
  return lines
    .filter((line) => line !== "")
    .slice(-tailLines)
    .map((line) => (line.length > lineChars ? `${line.slice(0, lineChars)}...` : line));
}

// Called when a program has started with its files in `folders`; the function
// it returns keeps the log's last lines and is called before they are removed.
export function watchProgramLog(folders: readonly string[]): () => Promise<void> {
  const record: StartedProgram = { folders };
  started.push(record);
  return async () => {
    record.kept = await tail(record.folders);
    record.stoppedAt = Date.now();
  };
}

// The last lines of every program that ran during a test begun at `since`.
export async function programLogTails(since: number): Promise<string> {
  const parts: string[] = [];
  for (const record of started) {
    if (record.stoppedAt !== undefined && record.stoppedAt < since) continue;
    const lines = record.kept ?? (await tail(record.folders));
    if (lines.length > 0)
      parts.push(`--- the program's log, last ${lines.length} lines (${record.folders.join(", ")}):`, ...lines);
  }
  return parts.join("\n");
}
