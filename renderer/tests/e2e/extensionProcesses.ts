// What the extension process roads do from the main page: register the page's
// session, start a shell as an extension process and read the line it prints,
// and look in /proc at what still runs.
import { readFile } from "node:fs/promises";
import type { Page } from "playwright-core";
import { expect } from "vitest";
import { invokeFromPage } from "./velquistProgram";

// The extension whose processes the roads start.
export const extensionOwner = {
  rendererSessionId: "e2e-session",
  extensionInstanceId: "official/tool#a",
  extensionRuntimeId: "runtime-1",
  invocationId: "inv-1",
} as const;

// Whether the process runs (a zombie has ended).
export async function running(pid: number): Promise<boolean> {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
  return stat !== "" && stat.slice(stat.lastIndexOf(")") + 2, stat.lastIndexOf(")") + 3) !== "Z";
}

// Kills what a road left running; what has gone already is no matter.
export function killLeftovers(pids: readonly number[]): void {
  for (const pid of pids) {
    try {
      process.kill(pid, "SIGKILL");
    } catch {
      // Gone.
    }
  }
}

export async function registerExtensionSession(page: Page): Promise<void> {
  const session = await invokeFromPage(page, "extension_process_register_session", {
    input: { rendererSessionId: extensionOwner.rendererSessionId },
  });
  expect(session.ok ? "" : session.error).toBe("");
}

// Starts `sh -c script` as the extension's process and returns what it has
// printed once its first line is whole (or all it printed, if it ended first).
export async function firstLineOfShell(page: Page, script: string): Promise<string> {
  const spawned = await invokeFromPage(page, "extension_process_spawn", {
    input: { ...extensionOwner, command: "sh", args: ["-c", script], scope: "instance", env: {} },
  });
  expect(spawned.ok ? "" : spawned.error).toBe("");
  const processId = (spawned.ok ? spawned.value : {}) as { processId?: string };
  let output = "";
  while (!output.includes("\n")) {
    const read = await invokeFromPage(page, "extension_process_read_stdout", {
      input: { ...extensionOwner, processId: processId.processId },
    });
    expect(read.ok ? "" : read.error).toBe("");
    if (!read.ok || read.value === null) break;
    output += Buffer.from(read.value as number[]).toString();
  }
  return output;
}
