// The local agent translator over a scripted stand-in for ctx.localProcess:
// the arguments it starts Claude Code with, what it feeds it, and how the
// tool's output and exit become a translation or a clear failure.
import { describe, expect, it } from "vitest";
import { loadBuiltin, materialisedCapabilityConfig, textInput } from "./builtinFixture";

interface Script {
  stdout?: string[];
  stderr?: string[];
  exitCode?: number;
  spawnError?: { code: string; message: string };
}

function lines(...events: unknown[]): string[] {
  return events.map((event) => `${JSON.stringify(event)}\n`);
}

function standIn(script: Script) {
  const spawned: Array<Record<string, unknown>> = [];
  let stdin = "";
  let closed = false;
  const out = [...(script.stdout ?? [])];
  const err = [...(script.stderr ?? [])];
  const encoder = new TextEncoder();
  const methods = {
    spawn: async (options: unknown) => {
      if (script.spawnError)
        throw Object.assign(new Error(script.spawnError.message), { name: "LocalProcessError", ...script.spawnError });
      spawned.push(options as Record<string, unknown>);
      return { id: "process_1" };
    },
    write: async (_handle: unknown, bytes: unknown) => {
      stdin += new TextDecoder().decode(bytes as Uint8Array);
    },
    closeStdin: async () => {
      closed = true;
    },
    readStdout: async () => (out.length ? encoder.encode(out.shift()) : null),
    readStderr: async () => (err.length ? encoder.encode(err.shift()) : null),
    wait: async () => ({ exitCode: script.exitCode ?? 0, signal: null }),
    terminate: async () => null,
  };
  return { methods, spawned, stdin: () => stdin, closed: () => closed };
}

function harness(script: Script) {
  const process = standIn(script);
  const extension = loadBuiltin("local-agent-translator", {
    config: { agent: "claude", executablePath: "/opt/claude/bin/claude" },
    localProcess: process.methods as never,
  });
  const run = () =>
    extension.runCapability("translate", {
      input: textInput("Hello"),
      capabilityConfig: materialisedCapabilityConfig("local-agent-translator", "translate", {
        model: "sonnet",
        prompt: "Translate <text>Hello</text>",
      }),
    });
  return { process, run, extension };
}

const init = { type: "system", subtype: "init", tools: [], mcp_servers: [], slash_commands: [] };

describe("local agent translator with Claude Code", () => {
  it("runs the tool without tools, feeds it the prompt and answers the last result", async () => {
    const { process, run } = harness({
      stdout: lines(init, { type: "assistant", message: { content: [{ type: "text", text: "Bonjour" }] } }).concat(
        // A result line split across two reads.
        ['{"type":"result","subtype":"success",', '"result":"  Bonjour  "}\n'],
      ),
    });
    expect(await run()).toBe("Bonjour");
    expect(process.spawned[0]).toEqual({
      command: "/opt/claude/bin/claude",
      args: [
        "--print",
        "--safe-mode",
        "--no-chrome",
        "--disable-slash-commands",
        "--strict-mcp-config",
        "--no-session-persistence",
        "--tools",
        "",
        "--permission-mode",
        "plan",
        "--max-turns",
        "1",
        "--output-format",
        "stream-json",
        "--model",
        "sonnet",
      ],
      scope: "invocation",
    });
    expect(process.stdin()).toBe("Translate <text>Hello</text>");
    expect(process.closed()).toBe(true);
  });

  it("refuses output that shows a tool or a side effect, even after a clean exit", async () => {
    const cases: unknown[] = [
      { ...init, tools: ["Bash"] },
      { type: "tool_use", name: "Bash" },
      { type: "assistant", message: { content: [{ type: "tool_result", tool_use_id: "x" }] } },
      { type: "result", result: "ok", permission_denials: [{ tool: "Write" }] },
    ];
    for (const event of cases) {
      const { run } = harness({ stdout: lines(event, { type: "result", result: "Bonjour" }) });
      await expect(run()).rejects.toThrow("Claude exposed a tool or side-effect capability in no-tool mode.");
    }
    const { run } = harness({ stdout: ["not json\n"] });
    await expect(run()).rejects.toThrow("Claude returned an invalid stream-json event.");
  });

  it("reads failures as the user can act on them", async () => {
    const cases: Array<[Script, string]> = [
      [
        { exitCode: 1, stderr: ["Error: not logged in\n"] },
        "The CLI is not signed in. Complete its login flow in a terminal, then retry.",
      ],
      [
        { exitCode: 1, stderr: ["model claude-x not found\n"] },
        "The selected model is unavailable for this CLI account.",
      ],
      [{ exitCode: 2, stderr: ["boom\n"] }, "The local Agent did not complete the translation."],
      [
        {
          spawnError: {
            code: "COMMAND_NOT_FOUND",
            message: "absolute command path was not found or is not executable",
          },
        },
        "The selected CLI executable was not found.",
      ],
      [{ stdout: lines(init) }, "Claude returned no translation result."],
      [{ stdout: lines({ type: "result", is_error: true, result: "x" }) }, "Claude returned an unsuccessful result."],
    ];
    for (const [script, message] of cases) {
      const { run } = harness(script);
      await expect(run()).rejects.toThrow(message);
    }
  });

  it("lists Claude's models from its initialize answer, the default one labelled", async () => {
    const answer = {
      type: "control_response",
      response: {
        subtype: "success",
        request_id: "velquist-model-catalog",
        response: {
          models: [
            { value: "default" },
            { value: "sonnet", displayName: "Sonnet", supportedEffortLevels: ["low", "high", "low"] },
          ],
        },
      },
    };
    const { process, extension } = harness({ stdout: lines(answer) });
    const options = await extension.capabilityField("translate", "model", "options", {});
    expect(options).toEqual([
      { value: "default", label: "Follow Claude's default model (chosen by Claude Code)" },
      { value: "sonnet", label: "Sonnet" },
    ]);
    expect(process.stdin()).toBe(
      `${JSON.stringify({ type: "control_request", request_id: "velquist-model-catalog", request: { subtype: "initialize" } })}\n`,
    );
    expect(process.spawned[0].env).toEqual({ CLAUDE_CODE_ENTRYPOINT: "sdk-ts" });
    const efforts = await extension.capabilityField("translate", "reasoningEffort", "options", { model: "sonnet" });
    expect(efforts).toEqual([
      { value: "low", label: "low" },
      { value: "high", label: "high" },
    ]);
  });
});
