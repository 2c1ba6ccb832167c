// Another local user floods every loopback port the program listens on with
// connections that send nothing, past the program's descriptor limit; the
// page's large messages still take the program's own road and the program
// still writes its files.
import { readdir, readFile, readlink } from "node:fs/promises";
import { connect, type Socket } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { canRunProgram, invokeFromPage, startVelquist, type RunningProgram } from "./velquistProgram";
import { testLimitMs } from "./limits";

const floodConnections = 2000;
// A connect the program never takes (a full backlog) counts as opened.
const connectLimitMs = 5_000;

// The 127.0.0.1 ports the process itself listens on, read as another user of
// the machine could: its sockets' inodes matched against the TCP table.
async function loopbackListeners(pid: number): Promise<number[]> {
  const inodes = new Set<string>();
  for (const fd of await readdir(`/proc/${pid}/fd`)) {
    const target = await readlink(`/proc/${pid}/fd/${fd}`).catch(() => "");
    const match = /^socket:\[(\d+)\]$/.exec(target);
    if (match) inodes.add(match[1]!);
  }
  const ports: number[] = [];
  for (const line of (await readFile(`/proc/${pid}/net/tcp`, "utf8")).split("\n").slice(1)) {
    const fields = line.trim().split(/\s+/);
    const [address, port] = (fields[1] ?? "").split(":");
    if (address === "0100007F" && fields[3] === "0A" && inodes.has(fields[9] ?? "")) ports.push(parseInt(port!, 16));
  }
  return ports;
}

function open(port: number): Promise<Socket> {
  return new Promise((done) => {
    const socket = connect({ host: "127.0.0.1", port });
    const timer = setTimeout(() => done(socket), connectLimitMs);
    const settle = () => {
      clearTimeout(timer);
      done(socket);
    };
    socket.once("connect", settle);
    socket.once("error", settle);
  });
}

describe.skipIf(!canRunProgram)("a flood of loopback connections", () => {
  let program: RunningProgram;
  let stopProgram: (() => Promise<void>) | undefined;
  const held: Socket[] = [];

  beforeAll(async () => {
    // A desktop session's usual limit: the flood reaches it.
    program = await startVelquist("velquist-flood-", (stop) => (stopProgram = stop), { openFileLimit: 1024 });
  }, testLimitMs);

  afterAll(async () => {
    for (const socket of held) socket.destroy();
    await stopProgram?.();
  }, testLimitMs);

  it(
    "leaves the page's large calls and the program's file writes working",
    async () => {
      const notTaken: string[] = [];
      program.page.on("console", (message) => {
        if (message.text().includes("a large message was not taken")) notTaken.push(message.text());
      });
      const ports = await loopbackListeners(program.pid);
      expect(ports.length).toBeGreaterThan(0);
      for (const port of ports) {
        for (let batch = 0; batch < floodConnections; batch += 100) {
          held.push(...(await Promise.all(Array.from({ length: 100 }, () => open(port)))));
        }
      }

      // About 200 KB each way: the call and its answer go by the road.
      const value = "flood ".repeat(40_000);
      const stored = await invokeFromPage(program.page, "client_kv_store_mutate", {
        fileName: "settings.json",
        entries: [{ key: "test.flood", value }],
        deletedKeys: [],
      });
      expect(stored.ok ? "" : stored.error).toBe("");
      const flushed = await invokeFromPage(program.page, "client_kv_store_flush", { fileName: "settings.json" });
      expect(flushed.ok ? "" : flushed.error).toBe("");
      const read = await invokeFromPage(program.page, "client_kv_store_read", {
        fileName: "settings.json",
        key: "test.flood",
      });
      expect(read.ok && (read.value as { value: unknown }).value === value).toBe(true);
      expect(notTaken).toEqual([]);
      expect(program.exitText()).toBeUndefined();
    },
    testLimitMs,
  );
});
