import { afterEach, describe, expect, it, vi } from "vitest";
import { settles } from "../support/settles";

type Handler = (event: { payload: unknown }) => void;

// The shell bridge over an in-memory store file, with its change event.
function installStore(initial: Record<string, unknown>) {
  const values = new Map(Object.entries(initial));
  let revision = 3;
  let mutation = 0;
  const handlers: Handler[] = [];
  const calls: string[] = [];
  let beforeReply: (() => void) | undefined;
  // While set, reads answer the store as it was when they were made, but
  // only once released.
  let holdingReads = false;
  const heldReads: Array<() => void> = [];
  vi.stubGlobal("window", {
    __VELQUIST_INTERNALS__: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        calls.push(cmd);
        switch (cmd) {
          case "client_kv_store_initialize":
            return null;
          case "client_kv_store_snapshot":
            return { revision, entries: [...values.entries()].sort(), lastMutation: null };
          case "client_kv_store_mutate": {
            const written = args.entries as Array<{ key: string; value: unknown }>;
            const deleted = args.deletedKeys as string[];
            for (const entry of written) values.set(entry.key, entry.value);
            for (const key of deleted) values.delete(key);
            revision += 1;
            const mutationId = `m${++mutation}`;
            const keys = [...written.map((entry) => entry.key), ...deleted];
            const carried = [...new Set(keys)].map((key) => ({
              key,
              exists: values.has(key),
              value: values.get(key) ?? null,
            }));
            // As the native store does: the change is announced before the reply.
            for (const handler of handlers)
              handler({ payload: { fileName: args.fileName, keys, mutationId, revision, values: carried } });
            beforeReply?.();
            beforeReply = undefined;
            return { applied: true, revision, mutationId };
          }
          case "client_kv_store_read": {
            const answer = {
              revision,
              exists: values.has(args.key as string),
              value: values.get(args.key as string) ?? null,
            };
            if (holdingReads) await new Promise<void>((release) => heldReads.push(release));
            return answer;
          }
          default:
            throw `unexpected ${cmd}`;
        }
      },
      listen: async (_event: string, handler: Handler) => {
        handlers.push(handler);
        return async () => {};
      },
    },
  });
  // Another window writes: the store changes and announces it, with the new
  // value unless it is too large for the event.
  const writeElsewhere = (key: string, value: unknown, { carried = true } = {}) => {
    values.set(key, value);
    revision += 1;
    const payload = {
      fileName: "settings.json",
      keys: [key],
      mutationId: "other",
      revision,
      values: carried ? [{ key, exists: true, value }] : [],
    };
    for (const handler of handlers) handler({ payload });
  };
  // The same change, announced only when the returned function runs.
  const writeElsewhereAnnouncedLate = (key: string, value: unknown) => {
    values.set(key, value);
    revision += 1;
    const payload = {
      fileName: "settings.json",
      keys: [key],
      mutationId: "other",
      revision,
      values: [{ key, exists: true, value }],
    };
    return () => {
      for (const handler of handlers) handler({ payload });
    };
  };
  // Another window's one mutation of several keys; an event that does not
  // reach this page (a page being replaced, a message dropped) is not announced.
  const mutateElsewhere = (
    written: Record<string, unknown>,
    deleted: string[],
    { announced = true }: { announced?: boolean } = {},
  ) => {
    for (const [key, value] of Object.entries(written)) values.set(key, value);
    for (const key of deleted) values.delete(key);
    revision += 1;
    const keys = [...Object.keys(written), ...deleted];
    const carried = keys.map((key) => ({ key, exists: values.has(key), value: values.get(key) ?? null }));
    const payload = { fileName: "settings.json", keys, mutationId: `other-${revision}`, revision, values: carried };
    if (announced) for (const handler of handlers) handler({ payload });
  };
  // Runs once, between the next write's change event and its reply.
  const duringNextWrite = (action: () => void) => {
    beforeReply = action;
  };
  const holdReads = () => {
    holdingReads = true;
  };
  // Lets the reads made so far answer; later ones answer at once.
  const releaseReads = () => {
    holdingReads = false;
    for (const release of heldReads.splice(0)) release();
  };
  return {
    calls,
    writeElsewhere,
    writeElsewhereAnnouncedLate,
    mutateElsewhere,
    duringNextWrite,
    holdReads,
    releaseReads,
  };
}

// Lets every promise chain that is ready run to its end.
const settleMicrotasks = () => new Promise<void>((done) => setTimeout(done, 0));

describe("key/value store client", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("opens once, writes through the native store and follows other windows' writes", async () => {
    vi.resetModules();
    const { calls, writeElsewhere } = installStore({ "app.language": "en" });
    const { KvStoreClient } = await import("../../src/core/kvStore");
    const store = new KvStoreClient("settings.json");
    await Promise.all([store.open(), store.open()]);
    expect(calls).toEqual(["client_kv_store_initialize", "client_kv_store_snapshot"]);
    expect(store.get("app.language")).toBe("en");

    await store.set("app.themeMode", "dark");
    expect(store.get("app.themeMode")).toBe("dark");

    const seen: unknown[] = [];
    store.subscribe("app.language", (value) => seen.push(value));
    writeElsewhere("app.language", "ja");
    await vi.waitFor(() => expect(seen).toEqual(["ja"]), settles);
    expect(store.get("app.language")).toBe("ja");
    expect(calls.filter((cmd) => cmd === "client_kv_store_read")).toHaveLength(0);
  });

  it.each([
    { name: "takes a carried value from the event", carried: true, reads: 0 },
    { name: "reads back a value the event left out", carried: false, reads: 1 },
  ])("$name", async ({ carried, reads }) => {
    vi.resetModules();
    const { calls, writeElsewhere } = installStore({ "app.language": "en" });
    const { KvStoreClient } = await import("../../src/core/kvStore");
    const store = new KvStoreClient("settings.json");
    await store.open();
    const seen: unknown[] = [];
    store.subscribe("app.glossary", (value) => seen.push(value));
    writeElsewhere("app.glossary", { terms: ["fox"] }, { carried });
    await vi.waitFor(() => expect(seen).toEqual([{ terms: ["fox"] }]), settles);
    expect(calls.filter((cmd) => cmd === "client_kv_store_read")).toHaveLength(reads);
  });

  it("reads a left-out value once more, not once per change, for changes that come while it is read", async () => {
    vi.resetModules();
    const { calls, writeElsewhere, holdReads, releaseReads } = installStore({});
    const { KvStoreClient } = await import("../../src/core/kvStore");
    const store = new KvStoreClient("settings.json");
    await store.open();
    const seen: unknown[] = [];
    store.subscribe("app.glossary", (value) => seen.push(value));
    holdReads();
    for (const terms of [["a"], ["b"], ["c"]]) writeElsewhere("app.glossary", { terms }, { carried: false });
    await vi.waitFor(() => expect(calls.filter((cmd) => cmd === "client_kv_store_read")).toHaveLength(1), settles);
    releaseReads();
    await vi.waitFor(() => expect(store.get("app.glossary")).toEqual({ terms: ["c"] }), settles);
    await settleMicrotasks();
    // The first read answered the first change; one more read covers the two after it.
    expect(calls.filter((cmd) => cmd === "client_kv_store_read")).toHaveLength(2);
    expect(seen.at(-1)).toEqual({ terms: ["c"] });
    expect(store.isHealthy()).toBe(true);
  });

  it.each([
    {
      name: "its own write made while the read was under way",
      overtake: async (store: { set(key: string, value: unknown): Promise<void> }) =>
        store.set("app.glossary", { terms: ["ours"] }),
      expected: { terms: ["ours"] },
    },
    {
      name: "a later change's carried value",
      overtake: async (_store: unknown, writeElsewhere: (key: string, value: unknown) => void) =>
        writeElsewhere("app.glossary", { terms: ["later"] }),
      expected: { terms: ["later"] },
    },
  ])("does not let an older read undo $name", async ({ overtake, expected }) => {
    vi.resetModules();
    const { calls, writeElsewhere, holdReads, releaseReads } = installStore({});
    const { KvStoreClient } = await import("../../src/core/kvStore");
    const store = new KvStoreClient("settings.json");
    await store.open();
    holdReads();
    writeElsewhere("app.glossary", { terms: ["big"] }, { carried: false });
    await vi.waitFor(() => expect(calls.filter((cmd) => cmd === "client_kv_store_read")).toHaveLength(1), settles);
    await overtake(store, writeElsewhere);
    await vi.waitFor(() => expect(store.get("app.glossary")).toEqual(expected), settles);
    releaseReads();
    await settleMicrotasks();
    expect(store.get("app.glossary")).toEqual(expected);
  });

  it("keeps its own later write over another window's earlier change held during it", async () => {
    vi.resetModules();
    const { writeElsewhereAnnouncedLate, duringNextWrite } = installStore({ "app.themeMode": "light" });
    const { KvStoreClient } = await import("../../src/core/kvStore");
    const store = new KvStoreClient("settings.json");
    await store.open();
    // The other window's write lands first; its event reaches us while our write is in flight.
    const announce = writeElsewhereAnnouncedLate("app.themeMode", "system");
    duringNextWrite(announce);
    await store.set("app.themeMode", "dark");
    await Promise.resolve();
    expect(store.get("app.themeMode")).toBe("dark");
  });

  it("reads nothing back for its own writes and still applies another window's write made meanwhile", async () => {
    vi.resetModules();
    const { calls, writeElsewhere, duringNextWrite } = installStore({ "app.language": "en" });
    const { KvStoreClient } = await import("../../src/core/kvStore");
    const store = new KvStoreClient("settings.json");
    await store.open();

    await store.set("app.themeMode", "dark");
    await store.delete("app.language");
    await Promise.resolve();
    expect(calls.filter((cmd) => cmd === "client_kv_store_read")).toHaveLength(0);

    duringNextWrite(() => writeElsewhere("app.fontSize", 15));
    await store.set("app.themeMode", "light");
    await vi.waitFor(() => expect(store.get("app.fontSize")).toBe(15), settles);
    expect(store.get("app.themeMode")).toBe("light");
    expect(calls.filter((cmd) => cmd === "client_kv_store_read")).toHaveLength(0);
  });

  it("takes several written and deleted keys of one change from its event alone", async () => {
    vi.resetModules();
    const { calls, mutateElsewhere } = installStore({
      "app.language": "en",
      "app.fontSize": 14,
      "app.glossary": ["fox"],
    });
    const { KvStoreClient } = await import("../../src/core/kvStore");
    const store = new KvStoreClient("settings.json");
    await store.open();
    const seen: Array<[string, unknown]> = [];
    for (const key of ["app.language", "app.themeMode", "app.glossary"]) {
      store.subscribe(key, (value) => seen.push([key, value]));
    }
    mutateElsewhere({ "app.language": "ja", "app.themeMode": "dark" }, ["app.glossary"]);
    await vi.waitFor(() => expect(seen).toHaveLength(3), settles);
    expect(seen).toEqual([
      ["app.language", "ja"],
      ["app.themeMode", "dark"],
      ["app.glossary", undefined],
    ]);
    expect(store.entries().sort()).toEqual([
      ["app.fontSize", 14],
      ["app.language", "ja"],
      ["app.themeMode", "dark"],
    ]);
    expect(calls.filter((cmd) => cmd === "client_kv_store_read" || cmd === "client_kv_store_snapshot")).toEqual([
      "client_kv_store_snapshot",
    ]);
  });

  it("catches up on a change whose event it missed when the next one comes", async () => {
    vi.resetModules();
    const { calls, mutateElsewhere } = installStore({ "app.language": "en", "app.glossary": ["fox"] });
    const { KvStoreClient } = await import("../../src/core/kvStore");
    const store = new KvStoreClient("settings.json");
    await store.open();
    // Our own write between them is no gap.
    await store.set("app.fontSize", 15);
    mutateElsewhere({ "app.language": "ja" }, ["app.glossary"], { announced: false });
    const seen: unknown[] = [];
    store.subscribe("app.language", (value) => seen.push(value));
    mutateElsewhere({ "app.themeMode": "dark" }, []);
    await vi.waitFor(() => expect(store.get("app.language")).toBe("ja"), settles);
    expect(store.get("app.glossary")).toBeUndefined();
    expect(store.get("app.themeMode")).toBe("dark");
    expect(store.get("app.fontSize")).toBe(15);
    expect(seen).toEqual(["ja"]);
    expect(store.isHealthy()).toBe(true);

    // Once caught up, the next change is taken from its event again.
    mutateElsewhere({ "app.themeMode": "light" }, []);
    await vi.waitFor(() => expect(store.get("app.themeMode")).toBe("light"), settles);
    expect(calls.filter((cmd) => cmd === "client_kv_store_snapshot")).toHaveLength(2);
  });

  it("subscribes beside the file's initialisation and reads the snapshot only after both, once per store", async () => {
    vi.resetModules();
    const order: string[] = [];
    let subscribeFails = 1;
    let initialised: () => void = () => {};
    vi.stubGlobal("window", {
      __VELQUIST_INTERNALS__: {
        invoke: async (cmd: string) => {
          order.push(cmd);
          if (cmd === "client_kv_store_initialize") await new Promise<void>((done) => (initialised = done));
          return cmd === "client_kv_store_snapshot" ? { revision: 0, entries: [] } : null;
        },
        listen: async () => {
          order.push("listen");
          if (subscribeFails-- > 0) throw "event bus unavailable";
          return async () => void order.push("unlisten");
        },
      },
    });
    const { KvStoreClient } = await import("../../src/core/kvStore");
    const store = new KvStoreClient("settings.json");
    const failed = store.open();
    await vi.waitFor(() => expect(order).toEqual(["listen", "client_kv_store_initialize"]), settles);
    initialised();
    await expect(failed).rejects.toBe("event bus unavailable");
    order.length = 0;
    const opened = store.open();
    await vi.waitFor(() => expect(order).toEqual(["listen", "client_kv_store_initialize"]), settles);
    initialised();
    await opened;
    expect(order).toEqual(["listen", "client_kv_store_initialize", "client_kv_store_snapshot"]);
    await store.close();
    expect(order.filter((step) => step === "unlisten")).toHaveLength(1);
  });

  it("lets a failed open be retried", async () => {
    vi.resetModules();
    let fail = true;
    vi.stubGlobal("window", {
      __VELQUIST_INTERNALS__: {
        invoke: async (cmd: string) => {
          if (cmd === "client_kv_store_initialize" && fail) {
            fail = false;
            throw "store folder unavailable";
          }
          return cmd === "client_kv_store_snapshot" ? { revision: 0, entries: [] } : null;
        },
        listen: async () => async () => {},
      },
    });
    const { KvStoreClient } = await import("../../src/core/kvStore");
    const store = new KvStoreClient("local.json");
    await expect(store.open()).rejects.toBe("store folder unavailable");
    expect(store.isOpen()).toBe(false);
    await store.open();
    expect(store.isHealthy()).toBe(true);
  });
});
