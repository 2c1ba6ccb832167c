// Values crossing into and out of a VM keep their bytes and their text, with or without byte
// buffers, and what one worker turn posts reaches the renderer in order as separate messages.
import { describe, expect, it } from "vitest";
import { batchedPost, eachOutMessage } from "../../../src/extensions/sandbox/outboundBatch";
import type { WorkerOutMessage } from "../../../src/extensions/sandbox/protocol";
import { fromWire, toWire } from "../../../src/extensions/sandbox/wire";

describe("wire values", () => {
  it("round-trips plain values, bytes and marker look-alikes", () => {
    const cases: { name: string; value: unknown }[] = [
      { name: "plain", value: { a: [1, "two", null, true], text: 'é \u2028 \\u0024 "quoted"' } },
      {
        name: "bytes",
        value: { done: false, value: new Uint8Array([0, 1, 255]), list: [new Uint8Array(0), new Uint8Array([7])] },
      },
      {
        name: "marker-like user data",
        value: { $velquistBytes: "not an index", other: { $velquistBytes: 0, extra: 1 } },
      },
      { name: "bytes deep in lists", value: [[[{ a: [null, new Uint8Array([5])] }]]] },
    ];
    for (const { name, value } of cases)
      expect(fromWire(toWire(value).json, toWire(value).buffers), name).toEqual(value);
  });

  it("writes the same text with and without bytes to look for", () => {
    const when = new Date(0);
    const deep: unknown[] = [];
    let level = deep;
    for (let i = 0; i < 80; i += 1) level.push((level = []));
    level.push(new ArrayBuffer(2));
    const cases: { name: string; value: unknown; json: string; buffers: number[][] }[] = [
      { name: "undefined", value: undefined, json: "null", buffers: [] },
      {
        name: "date and undefined members",
        value: { when, gone: undefined, list: [undefined] },
        json: '{"when":"1970-01-01T00:00:00.000Z","list":[null]}',
        buffers: [],
      },
      {
        name: "a view's own window",
        value: { v: new Uint8Array(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2) },
        json: '{"v":{"$velquistBytes":0}}',
        buffers: [[2, 3]],
      },
      {
        name: "bytes past the walk's depth",
        value: deep,
        json: `${"[".repeat(81)}{"$velquistBytes":0}${"]".repeat(81)}`,
        buffers: [[0, 0]],
      },
    ];
    for (const { name, value, json, buffers } of cases) {
      const wire = toWire(value);
      expect(wire.json, name).toBe(json);
      expect(
        wire.buffers.map((bytes) => Array.from(bytes)),
        name,
      ).toEqual(buffers);
    }
    const cyclic: Record<string, unknown> = {};
    cyclic.self = cyclic;
    expect(() => toWire(cyclic)).toThrow(TypeError);
  });

  it("reads a marker spelt with escapes as bytes, as the reviver always did", () => {
    const bytes = new Uint8Array([9, 8]);
    expect(fromWire('{"v":{"\\u0024velquistBytes":0}}', [bytes])).toEqual({ v: bytes });
    expect(fromWire('{"v":{"$velquistBytes":3}}', [])).toEqual({ v: new Uint8Array(0) });
  });
});

describe("worker messages posted in one turn", () => {
  const message = (id: string) =>
    ({
      messageType: "call-timing-milestone",
      extensionId: "ext:a#1",
      id,
      milestone: "extension-run-start",
      observedAtMs: 0,
    }) as WorkerOutMessage;

  const request = (id: string) =>
    ({
      messageType: "rpc-request",
      extensionId: "ext:a#1",
      id,
      method: "http.body.read",
      params: {},
      secret: "s",
    }) as WorkerOutMessage;
  const ids = (sent: WorkerOutMessage[][]) => sent.map((batch) => batch.map((item) => (item as { id: string }).id));

  it("leave as one list per turn, in order; a request for host work leaves at once with what came before", async () => {
    const sent: WorkerOutMessage[][] = [];
    const post = batchedPost((batch) => sent.push(batch));
    post(message("1"));
    post(message("2"));
    expect(sent).toEqual([]);
    await Promise.resolve();
    post(message("3"));
    post(request("r4"));
    expect(ids(sent)).toEqual([
      ["1", "2"],
      ["3", "r4"],
    ]);
    post(message("5"));
    post(message("6"));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(ids(sent)).toEqual([
      ["1", "2"],
      ["3", "r4"],
      ["5", "6"],
    ]);
  });

  const item = (messageType: "call-stream-delta" | "call-stream-snapshot", extensionId: string, id: string) =>
    ({ messageType, extensionId, id, data: id }) as WorkerOutMessage;
  const labels = (sent: WorkerOutMessage[][]) =>
    sent.map((batch) =>
      batch.map(
        (out) =>
          `${out.messageType.replace("call-stream-", "").replace("call-timing-", "")} ${(out as { id: string }).id}`,
      ),
    );

  it("send a call's first stream item of a turn at once, with what came before, and the rest at the turn's end", async () => {
    const sent: WorkerOutMessage[][] = [];
    const post = batchedPost((batch) => sent.push(batch));
    post(message("m1"));
    post(item("call-stream-delta", "ext:a#1", "c1"));
    post(item("call-stream-delta", "ext:a#1", "c1"));
    post(item("call-stream-snapshot", "ext:a#1", "c2"));
    post(item("call-stream-delta", "ext:b#1", "c1"));
    post(item("call-stream-delta", "ext:a#1", "c2"));
    post(message("m2"));
    expect(labels(sent)).toEqual([["milestone m1", "delta c1"], ["delta c1", "snapshot c2"], ["delta c1"]]);
    await Promise.resolve();
    expect(labels(sent).slice(3)).toEqual([["delta c2", "milestone m2"]]);
    // A new turn: the same call's next item is its first again.
    post(item("call-stream-delta", "ext:a#1", "c1"));
    post(item("call-stream-delta", "ext:a#1", "c1"));
    expect(labels(sent).slice(4)).toEqual([["delta c1"]]);
    await Promise.resolve();
    expect(labels(sent).slice(4)).toEqual([["delta c1"], ["delta c1"]]);
  });

  it("reach every handler call even when one throws, which is thrown again after", () => {
    const seen: string[] = [];
    const handle = () =>
      eachOutMessage([message("1"), message("2"), message("3")], (item) => {
        const id = (item as { id: string }).id;
        seen.push(id);
        if (id !== "3") throw new Error(`bad ${id}`);
      });
    expect(handle).toThrow("bad 1");
    expect(seen).toEqual(["1", "2", "3"]);
    eachOutMessage(message("4"), (item) => seen.push((item as { id: string }).id));
    expect(seen).toEqual(["1", "2", "3", "4"]);
  });
});
