// Data files, databases, clipboard and links over stand-ins for their native
// commands (those commands are native code, built and tested on that side).
import { describe, expect, it } from "vitest";
import { hostRpcMethods } from "../../../src/extensions/host/hostRpcHandlers";
import { ExternalUrlOpenError, validateExternalUrl } from "../../../src/extensions/host_services/externalUrl";
import { createHostServices } from "../../../src/extensions/host_services/hostServices";
import { storageQuotaBytes } from "../../../src/extensions/host_services/kvStore";
import { connectionStringOf } from "../../../src/extensions/host_services/sqlConnections";
import type { SqlConnection } from "../../../src/extensions/host_services/sqlStatements";
import type { RpcMethod } from "../../../src/extensions/sandbox/protocol";
import { FakeNativeHttp, rpcRequest } from "./loopbackHttp";
import { memoryBackend } from "./sqlBackends";

const instanceId = "extension:community/acme.dict#main";
const scope = { origin: "community", localId: "acme.dict", suffix: "main" };

function deferred<T = void>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((done) => (resolve = done));
  return { promise, resolve };
}

function filesSetUp() {
  const fake = new FakeNativeHttp();
  const sizes = new Map<string, number>();
  let folder = 0;
  fake.commands.set("extensionDataPathSize", (args) => sizes.get(args.path as string) ?? 0);
  fake.commands.set("extensionDataDirSize", () => folder);
  for (const name of [
    "extensionFileWrite",
    "extensionFileWriteText",
    "extensionFileRename",
    "extensionFileCopy",
    "extensionFileDelete",
    "extensionFileCreateDirectory",
  ]) {
    fake.commands.set(name, () => ({ ok: true }));
  }
  const services = createHostServices({ native: fake.native, plugin: fake.plugin, clientDatabase: memoryBackend() });
  const call = (method: RpcMethod, params: unknown) =>
    services.handlers[method]!(rpcRequest(method, params as never, { instanceId }) as never);
  return { fake, sizes, services, call, setFolder: (bytes: number) => (folder = bytes) };
}

describe("data files", () => {
  it("sends the instance's storage scope with the path and shapes stat answers", async () => {
    const { fake, call } = filesSetUp();
    const stats: Record<string, unknown> = {
      "a.txt": { exists: true, type: 1, size: 5, ctime: 10, mtime: 20, modifiedMs: 30 },
      "b.txt": { exists: true, modifiedMs: 30 },
      "gone.txt": { exists: false },
    };
    fake.commands.set("extensionStatDataPath", (args) => stats[args.path as string]);
    fake.commands.set("extensionFileReadText", () => "text");
    fake.commands.set("extensionFileRead", () => Uint8Array.from([1, 2, 3]).buffer);
    expect(await call("files.stat", "a.txt")).toEqual({ type: 1, ctime: 10, mtime: 20, size: 5 });
    expect(await call("files.stat", { path: "b.txt" })).toEqual({ type: 0, ctime: 30, mtime: 30, size: 0 });
    expect(await call("files.stat", ["gone.txt"])).toBeNull();
    expect(fake.callsNamed("extensionStatDataPath")[0].args).toEqual({ ...scope, path: "a.txt" });
    expect(await call("files.readTextFile", "a.txt")).toBe("text");
    expect(await call("files.readFile", "a.txt")).toEqual(Uint8Array.from([1, 2, 3]));

    await call("files.delete", ["dir", { recursive: true }]);
    await call("files.delete", { path: "one" });
    expect(fake.callsNamed("extensionFileDelete").map((entry) => entry.args)).toEqual([
      { ...scope, path: "dir", recursive: true, useTrash: false },
      { ...scope, path: "one", recursive: false, useTrash: false },
    ]);
  });

  it("refuses arguments of the wrong kind with the files texts", async () => {
    const { services, call } = filesSetUp();
    const cases: Array<[RpcMethod, unknown, string]> = [
      ["files.readTextFile", 5, "files.readTextFile must be a string"],
      ["files.writeFile", ["a.bin", [1, 2]], "files.writeFile data must be Uint8Array"],
      ["files.writeTextFile", ["a.txt"], "files.writeTextFile must be a string"],
      ["files.rename", { source: "a" }, "files.rename must be a string"],
    ];
    for (const [method, params, message] of cases) await expect(call(method, params)).rejects.toThrow(message);
    await expect(services.files.handle(instanceId, "chmod", "a")).rejects.toThrow("files.chmod is not yet implemented");
  });

  it("checks the shared quota with each write's growth and writes nothing when refused", async () => {
    const { fake, sizes, call, setFolder } = filesSetUp();
    sizes.set("a.bin", 4);
    setFolder(storageQuotaBytes - 6);
    await call("files.writeFile", ["a.bin", new Uint8Array(10)]);
    await expect(call("files.writeFile", ["a.bin", new Uint8Array(11)])).rejects.toThrow("STORAGE_QUOTA_EXCEEDED");
    // "héllo" is 6 bytes of UTF-8.
    await call("files.writeTextFile", ["new.txt", "héllo"]);
    await expect(call("files.writeTextFile", ["new.txt", "héllo!"])).rejects.toThrow("STORAGE_QUOTA_EXCEEDED");
    expect(fake.callsNamed("extensionFileWrite")).toHaveLength(1);
    expect(fake.callsNamed("extensionFileWrite")[0].args).toEqual({ ...scope, path: "a.bin", data: Array(10).fill(0) });
    expect(fake.callsNamed("extensionFileWriteText")).toHaveLength(1);

    // Copy grows by source minus target; rename over a target frees the target's bytes.
    setFolder(storageQuotaBytes);
    sizes.set("src", 8);
    sizes.set("dst", 8);
    await call("files.copy", ["src", "dst", { overwrite: true }]);
    sizes.set("big", 9);
    await expect(call("files.copy", ["big", "dst"])).rejects.toThrow("STORAGE_QUOTA_EXCEEDED");
    setFolder(storageQuotaBytes + 8);
    await call("files.rename", { source: "src", target: "dst", overwrite: true });
    expect(fake.callsNamed("extensionFileCopy").map((entry) => entry.args)).toEqual([
      { ...scope, source: "src", target: "dst", overwrite: true },
    ]);
    expect(fake.callsNamed("extensionFileRename").map((entry) => entry.args)).toEqual([
      { ...scope, source: "src", target: "dst", overwrite: true },
    ]);
  });

  it("runs the writes of one instance one after another and lets reads pass", async () => {
    const { fake, call } = filesSetUp();
    const gate = deferred<number>();
    let firstSize = true;
    fake.commands.set("extensionDataPathSize", () => {
      if (!firstSize) return 0;
      firstSize = false;
      return gate.promise;
    });
    fake.commands.set("extensionFileReadText", () => "read");
    const writes = [
      call("files.writeTextFile", ["one", "1"]),
      call("files.writeTextFile", ["two", "2"]),
      call("files.createDirectory", "dir"),
    ];
    expect(await call("files.readTextFile", "x")).toBe("read");
    const order = () =>
      fake.calls
        .filter((entry) => /DataPathSize|FileWriteText|CreateDirectory/.test(entry.name))
        .map((entry) => `${entry.name}:${String(entry.args.path)}`);
    expect(order()).toEqual(["extensionDataPathSize:one"]);
    gate.resolve(0);
    await Promise.all(writes);
    expect(order()).toEqual([
      "extensionDataPathSize:one",
      "extensionFileWriteText:one",
      "extensionDataPathSize:two",
      "extensionFileWriteText:two",
      "extensionFileCreateDirectory:dir",
    ]);
  });
});

describe("database connections", () => {
  function dbSetUp() {
    const fake = new FakeNativeHttp();
    fake.commands.set("extensionResolveDataPath", (args) => `\\\\?\\C:\\Users\\u\\data\\${String(args.path)}`);
    const opened: string[] = [];
    const closed: string[] = [];
    let failNext = false;
    const connectSql = async (url: string): Promise<SqlConnection> => {
      if (failNext) {
        failNext = false;
        throw new Error("cannot open");
      }
      opened.push(url);
      return {
        select: async (sql, params) => [{ url, sql, params }],
        execute: async () => ({ rowsAffected: 2, lastInsertId: 7 }),
        close: async () => {
          closed.push(url);
        },
      };
    };
    const services = createHostServices({ native: fake.native, plugin: fake.plugin, connectSql });
    return { fake, services, opened, closed, failOnce: () => (failNext = true) };
  }

  it("opens one connection per instance, path and mode, from the resolved path", async () => {
    const { fake, services, opened } = dbSetUp();
    const query = (path: string, readonly: boolean, id = instanceId) =>
      services.handlers["db.query"]!(
        rpcRequest("db.query", { path, sql: "SELECT ?", params: [1], readonly }, { instanceId: id }),
      );
    expect(await query("notes.db", false)).toEqual([
      { url: "sqlite:C:/Users/u/data/notes.db", sql: "SELECT ?", params: [1] },
    ]);
    await query("notes.db", false);
    await query("notes.db", true);
    expect(
      await services.handlers["db.execute"]!(
        rpcRequest("db.execute", { path: "notes.db", sql: "DELETE FROM t", params: [] }, { instanceId }),
      ),
    ).toEqual({
      lastInsertId: 7,
      rowsAffected: 2,
    });
    await query("notes.db", false, "extension:community/other#x");
    expect(opened).toEqual([
      "sqlite:C:/Users/u/data/notes.db",
      "sqlite:C:/Users/u/data/notes.db?mode=ro",
      "sqlite:C:/Users/u/data/notes.db",
    ]);
    expect(fake.callsNamed("extensionResolveDataPath")[0].args).toEqual({ ...scope, path: "notes.db" });
    expect(connectionStringOf("/home/u/data/a.db", true)).toBe("sqlite:/home/u/data/a.db?mode=ro");
  });

  it("closes an instance's connections on eviction and does not keep a failed open", async () => {
    const { services, opened, closed, failOnce } = dbSetUp();
    const query = (id: string) =>
      services.handlers["db.query"]!(
        rpcRequest("db.query", { path: "a.db", sql: "SELECT 1", params: [], readonly: false }, { instanceId: id }),
      );
    failOnce();
    await expect(query(instanceId)).rejects.toThrow("cannot open");
    await query(instanceId);
    await query("extension:community/acme.dict#second");
    services.hooks.onInstanceEvicted!(instanceId);
    await services.sql!.closeInstance("nothing-open");
    await Promise.resolve();
    await Promise.resolve();
    expect(closed).toEqual(["sqlite:C:/Users/u/data/a.db"]);
    expect(services.sql!.openCount).toBe(1);
    await query(instanceId);
    expect(opened).toHaveLength(3);
  });
});

describe("clipboard and links", () => {
  it("reads and writes the clipboard text in each argument form", async () => {
    const fake = new FakeNativeHttp();
    fake.commands.set("readClipboard", () => "copied");
    fake.commands.set("writeClipboard", () => null);
    const { handlers } = createHostServices({ native: fake.native, plugin: fake.plugin });
    expect(await handlers["clipboard.read"]!(rpcRequest("clipboard.read", null))).toBe("copied");
    for (const params of [{ text: "a" }, "b", ["c"]]) {
      expect(await handlers["clipboard.write"]!(rpcRequest("clipboard.write", params as never))).toBeNull();
    }
    expect(fake.callsNamed("writeClipboard").map((entry) => entry.args)).toEqual([
      { text: "a" },
      { text: "b" },
      { text: "c" },
    ]);
  });

  it("opens only links of the allowed schemes", () => {
    const granted = ["open-url"];
    const cases: Array<[string, string[], string | null]> = [
      ["", granted, "empty"],
      ["   ", granted, "empty"],
      ["file:///C:/Windows/win.ini", granted, "blocked-scheme"],
      ["smb://server/share", granted, "blocked-scheme"],
      ["nfs://server/export", granted, "blocked-scheme"],
      ["javascript:alert(1)", granted, "invalid-url"],
      ["JaVaScRiPt:alert(1)", granted, "invalid-url"],
      ["java&#115;cript:alert(1)", granted, "invalid-url"],
      ["java\tscript:alert(1)", granted, "invalid-url"],
      ["%6Aavascript:alert(1)", granted, "invalid-url"],
      ["data:text/html,<b>x</b>", granted, "invalid-url"],
      ["vbscript:msgbox(1)", granted, "invalid-url"],
      ["not a url", granted, "invalid-url"],
      ["ftp://files.test/x", granted, "scheme-not-allowed"],
      ["ms-settings:privacy", granted, "scheme-not-allowed"],
      ["tel:+15550100", [], "missing-open-url-permission"],
      ["https://example.test/a", [], "missing-open-url-permission"],
      ["https://example.test/a?q=%26b", granted, null],
      ["http://example.test/", granted, null],
      ["mailto:someone@example.test", granted, null],
      ["tel:+15550100", granted, null],
      ["eudic://dict/hello", granted, null],
    ];
    for (const [url, permissions, reason] of cases) {
      if (reason === null) {
        expect(validateExternalUrl(url, permissions), url).toBe(url);
        continue;
      }
      let error: unknown;
      try {
        validateExternalUrl(url, permissions);
      } catch (caught) {
        error = caught;
      }
      expect(error, url).toBeInstanceOf(ExternalUrlOpenError);
      expect((error as Error).name).toBe("ExternalUrlOpenError");
      expect((error as Error).message, url).toBe(`External URL rejected: ${reason}`);
    }
  });

  it("passes a valid link to the native opener and reports its failure", async () => {
    const fake = new FakeNativeHttp();
    let fail = false;
    fake.commands.set("openExternalUrl", () => {
      if (fail) throw "Invalid external URL";
      return null;
    });
    const { handlers } = createHostServices({ native: fake.native, plugin: fake.plugin });
    const open = (url: string) => handlers.openURL!(rpcRequest("openURL", { url }, { permissions: ["open-url"] }));
    expect(await open("https://example.test/?q=%26")).toBeNull();
    expect(fake.callsNamed("openExternalUrl")[0].args).toEqual({ url: "https://example.test/?q=%26" });
    await expect(open("file:///etc/passwd")).rejects.toThrow("External URL rejected: blocked-scheme");
    expect(fake.callsNamed("openExternalUrl")).toHaveLength(1);
    fail = true;
    await expect(open("https://example.test/")).rejects.toThrow("External URL could not be opened.");
  });
});

describe("the handler table", () => {
  it("offers storage, db and audio only with their backing, and leaves processes to the host's capability error", () => {
    const fake = new FakeNativeHttp();
    const bare = createHostServices({ native: fake.native, plugin: fake.plugin });
    const full = createHostServices({
      native: fake.native,
      plugin: fake.plugin,
      clientDatabase: memoryBackend(),
      connectSql: async () => {
        throw new Error("unused");
      },
      audio: { speech: null, media: null, pcm: null },
    });
    const offered = (table: object) => hostRpcMethods.filter((method) => method in table);
    const processes = hostRpcMethods.filter((method) => method.startsWith("process."));
    expect(offered(full.handlers)).toEqual(hostRpcMethods.filter((method) => !processes.includes(method)));
    expect(offered(bare.handlers)).toEqual(
      hostRpcMethods.filter((method) => !processes.includes(method) && !/^(storage|db|audio|platform)\./.test(method)),
    );
  });
});
