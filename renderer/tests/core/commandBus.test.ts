// The cross-window bus between windows on the in-memory native side.
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  type BusTransport,
  busReplyId,
  CommandBus,
  refusedBusSenderText,
  unknownBusCommandText,
} from "../../src/core/bus/commandBus";
import { MemoryBusNetwork } from "../support/memoryBus";
import { settles } from "../support/settles";

async function twoWindows() {
  const network = new MemoryBusNetwork();
  const main = new CommandBus("main", network.transport("main"));
  const translation = new CommandBus("translation", network.transport("translation"));
  const capsule = new CommandBus("capsule", network.transport("capsule"));
  main.register({ id: "demo.echo", senders: ["translation"], run: (args) => ({ echoed: args }) });
  main.register({
    id: "demo.fail",
    senders: ["translation"],
    run: () => {
      throw new Error("it broke");
    },
  });
  await Promise.all([main.connect(), translation.connect(), capsule.connect()]);
  return { network, main, translation, capsule };
}

// The native side as a pool of threads runs it: each send and each proof
// takes the next of its delays before it delivers or answers, so a later call
// can finish first.
function outOfTurn(transport: BusTransport, delays: { send?: number[]; proof?: number[] }): BusTransport {
  const after = (list: number[] | undefined) => new Promise((done) => setTimeout(done, list?.shift() ?? 0));
  return {
    send: async (target, message) => {
      await after(delays.send);
      return transport.send(target, message);
    },
    spendProof: async (message) => {
      await after(delays.proof);
      return transport.spendProof(message);
    },
    subscribe: (deliver) => transport.subscribe(deliver),
  };
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("command bus", () => {
  it("answers a command from the window that owns it, locally or across windows", async () => {
    const { main, translation, capsule } = await twoWindows();
    const cases = [
      {
        name: "local call in the owner",
        run: () => main.execute("demo.echo", { a: 1 }),
        expected: { ok: { echoed: { a: 1 } } },
      },
      {
        name: "allowed sender",
        run: () => translation.execute("demo.echo", { a: 2 }),
        expected: { ok: { echoed: { a: 2 } } },
      },
      {
        name: "sender not on the list",
        run: () => capsule.execute("demo.echo", {}),
        expected: { error: refusedBusSenderText("demo.echo", "capsule") },
      },
      {
        name: "command nobody owns",
        run: () => translation.execute("demo.missing", {}),
        expected: { error: unknownBusCommandText("demo.missing") },
      },
      { name: "failing command", run: () => translation.execute("demo.fail", {}), expected: { error: "it broke" } },
      {
        name: "window not there",
        run: () => main.execute("demo.echo", {}, { target: "ocr" }),
        expected: { error: "logical window 'ocr' has no active WebView host" },
      },
    ];
    for (const testCase of cases) {
      const outcome = await testCase.run().then(
        (ok) => ({ ok }),
        (error: Error) => ({ error: error.message }),
      );
      expect(outcome, testCase.name).toEqual(testCase.expected);
    }
    expect(translation.inFlight().count).toBe(0);
  });

  it("drops a message whose proof was not minted for it, and answers nothing", async () => {
    const { network, main } = await twoWindows();
    const before = network.sent.length;
    let ran = false;
    main.register({ id: "demo.touch", senders: ["translation"], run: () => (ran = true) });
    network.forge("main", {
      id: "demo.touch",
      args: {},
      sender: "translation",
      senderHost: "translation",
      senderProof: "made-up",
      target: "main",
      requestId: "r1",
    });
    await new Promise((done) => setTimeout(done, 0));
    expect(ran).toBe(false);
    expect(network.sent.slice(before).filter((entry) => entry.message.id === busReplyId)).toEqual([]);
  });

  it("delivers a notice only from the senders it names", async () => {
    const { main, translation, capsule } = await twoWindows();
    const heard: string[] = [];
    translation.onBroadcast("demo.changed", ["main"], (_args, sender) => heard.push(`translation<-${sender}`));
    main.onBroadcast("demo.changed", ["main"], (_args, sender) => heard.push(`main<-${sender}`));
    await main.broadcast("demo.changed", {});
    await capsule.broadcast("demo.changed", {});
    await new Promise((done) => setTimeout(done, 0));
    expect(heard).toEqual(["translation<-main"]);
  });

  it("says what it dropped under [command-bus], the command and sender as fields", async () => {
    const written: unknown[][] = [];
    vi.spyOn(console, "warn").mockImplementation((...args: unknown[]) => {
      if (typeof args[0] === "string" && args[0].startsWith("[command-bus]")) written.push(args);
    });
    const { network, main, capsule } = await twoWindows();
    const forged = {
      args: {},
      sender: "translation",
      senderHost: "translation",
      senderProof: "made-up",
      target: "main",
    };
    network.forge("main", { ...forged, id: "demo.echo", requestId: "r1" });
    main.onBroadcast("demo.changed", ["translation"], () => {
      throw new Error("listener broke");
    });
    network.forge("main", { ...forged, id: "demo.changed" });
    await capsule.broadcast("demo.changed", {});
    await vi.waitFor(() => expect(written).toHaveLength(3), settles);
    const translation = new CommandBus("translation", network.transport("translation"));
    await translation.connect();
    await translation.broadcast("demo.changed", {});
    await vi.waitFor(() => expect(written).toHaveLength(4), settles);
    expect(written).toEqual([
      ["[command-bus] request carried no valid proof; dropped semanticKind=degraded", { command: "demo.echo" }],
      ["[command-bus] notice carried no valid proof; dropped semanticKind=degraded", { command: "demo.changed" }],
      [
        "[command-bus] notice from a sender it does not accept; dropped semanticKind=degraded",
        { command: "demo.changed", sender: "capsule" },
      ],
      ["[command-bus] notice listener failed semanticKind=degraded", { command: "demo.changed" }, expect.any(Error)],
    ]);
  });

  it("hears a window's notices and answers in the order it sent them, though the native side finishes them out of turn", async () => {
    const cases = [
      { name: "the first proof answers last", delays: { proof: [30, 10, 0, 0] }, sendDelays: {} },
      { name: "the first send finishes last", delays: {}, sendDelays: { send: [30, 10, 0, 0] } },
    ];
    for (const testCase of cases) {
      const network = new MemoryBusNetwork();
      const main = new CommandBus("main", outOfTurn(network.transport("main"), testCase.sendDelays));
      const panel = new CommandBus("translation", outOfTurn(network.transport("translation"), testCase.delays));
      await Promise.all([main.connect(), panel.connect()]);
      const seen: string[] = [];
      panel.onBroadcast("demo.progress", ["main"], (args) => seen.push(`notice ${String(args)}`));
      // A run that tells its progress as it goes and answers at its end.
      main.register({
        id: "demo.run",
        senders: ["translation"],
        run: () => {
          void main.broadcast("demo.progress", 1);
          void main.broadcast("demo.progress", 2);
          return "done";
        },
      });
      await panel.execute("demo.run").then((answer) => seen.push(`answer ${String(answer)}`));
      expect(seen, testCase.name).toEqual(["notice 1", "notice 2", "answer done"]);
    }
  });

  it("a cancelled call stops waiting and leaves nothing in flight", async () => {
    const { main, translation } = await twoWindows();
    main.register({ id: "demo.never", senders: ["translation"], run: () => new Promise(() => {}) });
    const controller = new AbortController();
    const call = translation.execute("demo.never", {}, { signal: controller.signal });
    expect(translation.inFlight().entries.map((entry) => entry.id)).toEqual(["demo.never"]);
    controller.abort();
    await expect(call).rejects.toThrow("bus command demo.never was cancelled");
    expect(translation.inFlight().count).toBe(0);
  });
});
