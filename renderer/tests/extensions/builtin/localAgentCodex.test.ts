// The local agent translator over a scripted Codex app server standing in for
// ctx.localProcess: the session it starts once per instance, the restricted
// thread and turn it asks for, the text it streams, and the failures a
// server's messages or its version give.
import { describe, expect, it } from "vitest";
import { loadBuiltin, materialisedCapabilityConfig, textInput } from "./builtinFixture";

type Message = Record<string, unknown>;
type Params = Record<string, unknown>;

interface ServerScript {
  // The turn's notifications after turn/start answers.
  turn?: (params: Params) => Message[];
  // Messages sent right after a request's answer, by method.
  after?: Record<string, Message[]>;
  answers?: Record<string, (params: Params) => unknown>;
  version?: string;
  failInitialize?: boolean;
}

function codexServer(script: ServerScript) {
  const spawned: Array<Record<string, unknown>> = [];
  const requests: Array<{ method: string; params: Params }> = [];
  const terminated: string[] = [];
  const encoder = new TextEncoder();
  let processes = 0;
  // Each process has its own output queue and waiting reader.
  const outputs = new Map<string, { lines: string[]; wake?: () => void; ended: boolean }>();
  const push = (id: string, message: Message | null) => {
    const out = outputs.get(id)!;
    if (message === null) out.ended = true;
    else out.lines.push(`${JSON.stringify(message)}\n`);
    out.wake?.();
  };
  const methods = {
    spawn: async (options: Record<string, unknown>) => {
      spawned.push(options);
      const id = `process_${++processes}`;
      outputs.set(id, { lines: [], ended: false });
      if ((options.args as string[])[0] === "--version") {
        push(id, null);
        outputs.get(id)!.lines.push(`codex-cli ${script.version ?? "0.130.0"}\n`);
      }
      return { id };
    },
    write: async (handle: { id: string }, bytes: Uint8Array) => {
      for (const line of new TextDecoder().decode(bytes).split("\n")) {
        if (line.trim() === "") continue;
        const message = JSON.parse(line) as { id?: number; method: string; params?: Params };
        requests.push({ method: message.method, params: message.params ?? {} });
        if (message.id === undefined) continue;
        if (message.method === "initialize" && script.failInitialize) {
          push(handle.id, null);
          continue;
        }
        const answer = script.answers?.[message.method];
        const defaults: Record<string, unknown> = {
          initialize: { userAgent: "codex" },
          "thread/start": { thread: { id: "thread-1", ephemeral: true } },
          "turn/start": { turn: { id: "turn-1" } },
          "turn/interrupt": {},
        };
        push(handle.id, {
          id: message.id,
          result: answer ? answer(message.params ?? {}) : (defaults[message.method] ?? {}),
        });
        for (const extra of script.after?.[message.method] ?? []) push(handle.id, extra);
        if (message.method === "turn/start")
          for (const event of script.turn?.(message.params ?? {}) ?? []) push(handle.id, event);
      }
    },
    closeStdin: async () => {},
    readStdout: async (handle: { id: string }) => {
      const out = outputs.get(handle.id)!;
      while (out.lines.length === 0 && !out.ended) await new Promise<void>((wake) => (out.wake = wake));
      return out.lines.length > 0 ? encoder.encode(out.lines.shift()) : null;
    },
    readStderr: async (handle: { id: string }) => {
      const out = outputs.get(handle.id)!;
      while (!out.ended) await new Promise<void>((wake) => (out.wake = wake));
      return null;
    },
    wait: async () => ({ exitCode: script.failInitialize ? 2 : 0, signal: null }),
    terminate: async (handle: { id: string }) => {
      terminated.push(handle.id);
      push(handle.id, null);
      return null;
    },
  };
  return { methods, spawned, requests, terminated };
}

const turnEvent = (method: string, params: Params): Message => ({
  method,
  params: { threadId: "thread-1", turnId: "turn-1", ...params },
});

const answered = (text: string, deltas: string[]): Message[] => [
  turnEvent("item/started", { item: { type: "agentMessage", id: "m" } }),
  ...deltas.map((delta) => turnEvent("item/agentMessage/delta", { delta })),
  turnEvent("item/completed", { item: { type: "agentMessage", id: "m", text } }),
  turnEvent("turn/completed", { turn: { id: "turn-1", status: "completed" } }),
];

function harness(script: ServerScript) {
  const server = codexServer(script);
  const extension = loadBuiltin("local-agent-translator", {
    config: { agent: "codex", executablePath: "/opt/codex/bin/codex" },
    localProcess: server.methods as never,
  });
  const call = () => ({
    input: textInput("Hello"),
    capabilityConfig: materialisedCapabilityConfig("local-agent-translator", "translate", {
      model: "gpt-5",
      reasoningEffort: "low",
      prompt: "Translate <text>Hello</text>",
    }),
  });
  const translate = async () => (await extension.collectStream("translate", call())).deltas.join("");
  return { server, extension, call, translate };
}

describe("local agent translator with the Codex CLI", () => {
  it("streams the turn's text on one restricted, ephemeral session kept for the next turn", async () => {
    const { server, extension, call } = harness({
      turn: () => answered("\nBonjour  le monde", ["\n", "Bonjour  ", "le ", "monde"]),
    });
    const first = await extension.collectStream("translate", call());
    expect(first.deltas).toEqual(["Bonjour", "  le", " monde"]);
    expect(server.spawned[0]).toEqual({
      command: "/opt/codex/bin/codex",
      args: ["app-server", "--disable", "apps", "--disable", "plugins", "--disable", "hooks"],
      scope: "instance",
    });
    expect(server.requests.slice(0, 4)).toEqual([
      { method: "initialize", params: { clientInfo: { name: "velquist", title: "Velquist", version: "1.0.0" } } },
      { method: "initialized", params: {} },
      {
        method: "thread/start",
        params: { approvalPolicy: "never", cwd: ".", ephemeral: true, model: "gpt-5", sandbox: "read-only" },
      },
      {
        method: "turn/start",
        params: {
          approvalPolicy: "never",
          input: [{ type: "text", text: "Translate <text>Hello</text>" }],
          model: "gpt-5",
          sandboxPolicy: { networkAccess: false, type: "readOnly" },
          threadId: "thread-1",
          effort: "low",
        },
      },
    ]);
    // Two translations at once: one after the other, on the same process.
    const both = await Promise.all([
      extension.collectStream("translate", call()),
      extension.collectStream("translate", call()),
    ]);
    expect(both.map((outcome) => outcome.deltas.join(""))).toEqual(["Bonjour  le monde", "Bonjour  le monde"]);
    expect(server.spawned).toHaveLength(1);
    expect(server.terminated).toEqual([]);
  });

  it("answers a completed text that nothing streamed whole", async () => {
    const { translate } = harness({ turn: () => answered("  Salut ", []) });
    expect(await translate()).toBe("Salut");
  });

  it("refuses what a restricted agent must never do, and ends the session", async () => {
    const cases: Array<[ServerScript, string]> = [
      [
        { turn: () => [turnEvent("item/started", { item: { type: "commandExecution", id: "c" } })] },
        "Codex App Server exposed forbidden item type: commandExecution",
      ],
      [
        { turn: () => [{ id: 90, method: "item/commandExecution/requestApproval", params: {} }] },
        "Codex App Server requested forbidden client action: item/commandExecution/requestApproval",
      ],
      [
        { turn: () => [{ method: "fs/changed", params: {} }] },
        "Codex App Server exposed forbidden or unknown event: fs/changed",
      ],
      [
        { answers: { "thread/start": () => ({ thread: { id: "thread-1", ephemeral: false } }) } },
        "Codex App Server did not create an ephemeral thread.",
      ],
      [
        { turn: () => [turnEvent("turn/completed", { turn: { id: "turn-1", status: "failed" } })] },
        "Codex turn ended with status failed.",
      ],
      [
        { turn: () => answered("Autre chose", ["Bonjour"]) },
        "Codex App Server streamed text does not match the completed result.",
      ],
      [
        {
          turn: () => [
            turnEvent("item/agentMessage/delta", { delta: "Bon" }),
            turnEvent("error", { willRetry: true, error: { message: "stream lost" } }),
          ],
        },
        "Codex App Server cannot retry after streaming text.",
      ],
    ];
    for (const [script, details] of cases) {
      const { server, extension, call } = harness(script);
      const failure = await extension.collectStream("translate", call()).then(
        () => null,
        (error: { message: string; details?: string }) => error,
      );
      expect(failure?.message, details).toBe("The local Agent did not complete the translation.");
      // Only the server's own account goes along as details.
      expect(failure?.details, details).toBe(details.startsWith("Codex App Server") ? details : undefined);
      expect(server.terminated, details).toEqual(["process_1"]);
    }
  });

  it("names both versions when an older CLI fails to start", async () => {
    const { translate } = harness({ failInitialize: true, version: "0.120.3" });
    await expect(translate()).rejects.toThrow(
      "The Codex CLI launched by Velquist is v0.120.3, below the minimum supported version v0.129.0. Update it or choose another executable.",
    );
    const current = harness({ failInitialize: true, version: "0.131.0" });
    await expect(current.translate()).rejects.toThrow("The local Agent did not complete the translation.");
  });

  it("lists the CLI's visible models page by page", async () => {
    const pages: Record<string, unknown> = {
      "": {
        data: [
          {
            model: "gpt-5",
            displayName: "GPT-5",
            supportedReasoningEfforts: [{ reasoningEffort: "low" }, { reasoningEffort: "high" }],
          },
          { model: "secret", hidden: true },
        ],
        nextCursor: "p2",
      },
      p2: { data: [{ model: "gpt-5-mini", supportedReasoningEfforts: [] }], nextCursor: null },
    };
    const { server, extension } = harness({
      answers: { "model/list": (params) => pages[String(params.cursor ?? "")] },
    });
    const options = await extension.capabilityField("translate", "model", "options", {});
    expect(options).toEqual([
      { value: "gpt-5", label: "GPT-5" },
      { value: "gpt-5-mini", label: "gpt-5-mini" },
    ]);
    expect(server.requests.filter((r) => r.method === "model/list").map((r) => r.params)).toEqual([
      { includeHidden: false, limit: 100 },
      { includeHidden: false, limit: 100, cursor: "p2" },
    ]);
    expect(server.spawned[0].scope).toBe("invocation");
    expect(server.terminated).toEqual(["process_1"]);
    const efforts = await extension.capabilityField("translate", "reasoningEffort", "options", { model: "gpt-5" });
    expect(efforts).toEqual([
      { value: "low", label: "low" },
      { value: "high", label: "high" },
    ]);
  });
});
