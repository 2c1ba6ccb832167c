// An extension script in the real sandbox worker (QuickJS in a worker thread)
// reaching the loopback server, its store and the link opener through the
// host services, as it does in the page.
import { resolve } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { ExtensionHostState } from "../../../src/extensions/host/hostState";
import { ExtensionInstanceHost } from "../../../src/extensions/host/instanceHost";
import { ProcessSession } from "../../../src/extensions/host/processSession";
import { createHostServices } from "../../../src/extensions/host_services/hostServices";
import type { ExtensionManifest } from "../../../src/extensions/model/manifest";
import { buildExtensionMetadata } from "../../../src/extensions/model/metadata";
import { spawnNodeSandboxWorker } from "../../../src/extensions/sandbox/nodeSandboxWorker";
import { buildWorkerScript } from "../sandbox/sandboxHarness";
import { FakeNativeHttp, LoopbackServer } from "./loopbackHttp";
import { settles } from "../../support/settles";
import { memoryBackend } from "./sqlBackends";

const server = new LoopbackServer();
let entryScript: string;
beforeAll(async () => {
  [entryScript] = await Promise.all([
    buildWorkerScript(resolve(import.meta.dirname, "../../../src/extensions/sandbox/nodeSandboxWorkerEntry.ts")),
    server.start(),
  ]);
}, 120000);
afterAll(() => server.close());

let workers: ReturnType<typeof spawnNodeSandboxWorker>[] = [];
afterEach(async () => {
  await Promise.all(workers.map((handle) => handle.worker.terminate()));
  workers = [];
});

const manifest: ExtensionManifest = {
  id: "demo",
  manifestVersion: 1,
  name: "Demo",
  version: "1.0.0",
  permissions: ["network"],
  capabilities: [{ id: "probe", output: "json" }],
};

const source = `defineExtension({ id: "demo", version: "1.0.0" }, {
  capabilities: {
    probe: async (ctx) => {
      const response = await fetch(ctx.input.text, { method: "POST", headers: { "X-Custom": "1", "Host": "evil.test" }, body: "hello" });
      const echoed = await response.json();
      await ctx.storage.set("seen", { status: response.status });
      const stored = await ctx.storage.get("seen");
      const listed = await ctx.storage.list("", { limit: 1 });
      const link = await ctx.openURL("file:///etc/passwd").then(() => "opened", (e) => e.message);
      const noContent = await fetch(ctx.input.text.replace("/echo", "/status/204"));
      const refused = await fetch(ctx.input.text.replace("/echo", "/status/600")).then(() => "answered", (e) => e.message);
      return {
        status: response.status,
        served: response.headers.get("x-served-by"),
        method: echoed.method,
        custom: echoed.headers["x-custom"],
        origin: echoed.headers.origin,
        host: echoed.headers.host,
        body: echoed.body,
        stored,
        listed,
        link,
        noContent: [noContent.status, noContent.body === null],
        refused,
      };
    },
  },
});`;

describe("host services behind the real sandbox worker", { timeout: 30000 }, () => {
  it("serves fetch, storage and openURL to the script", async () => {
    const fake = new FakeNativeHttp();
    const services = createHostServices({ native: fake.native, plugin: fake.plugin, clientDatabase: memoryBackend() });
    const state = new ExtensionHostState({
      logicalProcessors: 8,
      createWorker: () => {
        const handle = spawnNodeSandboxWorker(entryScript);
        workers.push(handle);
        return handle;
      },
      handlers: services.handlers,
      hooks: services.hooks,
    });
    const extensionId = "extension:official/velquist.demo";
    const host = new ExtensionInstanceHost(state, {
      extensionId,
      instanceId: `${extensionId}#main`,
      source,
      config: {},
      host: { locale: "en", platform: "windows", version: "1.0.0" },
      metadata: buildExtensionMetadata(extensionId, manifest),
      persistent: true,
    });
    await host.activate();
    const answer = (await host.call("capability.run", {
      capabilityId: "probe",
      input: { type: "text", text: server.url("/echo") },
    })) as {
      value: Record<string, unknown>;
    };
    expect(answer.value).toEqual({
      status: 200,
      served: "loopback",
      method: "POST",
      custom: "1",
      origin: "",
      host: new URL(server.url("/")).host,
      body: "hello",
      stored: { status: 200 },
      listed: { keys: ["seen"], entries: [{ key: "seen", value: { status: 200 } }] },
      // The host refuses openURL without the permission before the service sees it.
      link: `Extension ${host.instanceId} requires "open-url" permission to call openURL`,
      noContent: [204, true],
      refused: "Unsupported HTTP response status: 600",
    });
    expect(services.http.bodies.size).toBe(0);
    host.terminate();
  });

  it("keeps each instance's storage to itself, whatever the script asks the host", async () => {
    const fake = new FakeNativeHttp();
    const services = createHostServices({ native: fake.native, plugin: fake.plugin, clientDatabase: memoryBackend() });
    const state = new ExtensionHostState({
      logicalProcessors: 8,
      createWorker: () => {
        const handle = spawnNodeSandboxWorker(entryScript);
        workers.push(handle);
        return handle;
      },
      handlers: services.handlers,
      hooks: services.hooks,
    });
    const extensionId = "extension:official/velquist.demo";
    const storing = `defineExtension({ id: "demo", version: "1.0.0" }, { capabilities: { probe: async (ctx) => {
      if (ctx.input.text === "write") { await ctx.storage.set("token", "mine"); return await ctx.storage.get("token"); }
      return {
        own: await ctx.storage.get("token"),
        listed: await ctx.storage.list("", { limit: 10 }),
        wildcard: await ctx.storage.list("%", { limit: 10 }),
        forged: await ctx.storage.get("${extensionId}#first"),
      };
    } } });`;
    const instance = (name: string) =>
      new ExtensionInstanceHost(state, {
        extensionId,
        instanceId: `${extensionId}#${name}`,
        source: storing,
        config: {},
        host: { locale: "en", platform: "windows", version: "1.0.0" },
        metadata: buildExtensionMetadata(extensionId, manifest),
        persistent: true,
      });
    const first = instance("first");
    const second = instance("second");
    await first.activate();
    await second.activate();
    const run = (host: ExtensionInstanceHost, text: string) =>
      host.call("capability.run", { capabilityId: "probe", input: { type: "text", text } }) as Promise<{
        value: unknown;
      }>;
    expect((await run(first, "write")).value).toBe("mine");
    const empty = { keys: [], entries: [] };
    expect((await run(second, "read")).value).toEqual({ own: null, listed: empty, wildcard: empty, forged: null });
    expect((await run(first, "read")).value).toEqual({
      own: "mine",
      listed: { keys: ["token"], entries: [{ key: "token", value: "mine" }] },
      wildcard: empty,
      forged: null,
    });
    first.terminate();
    second.terminate();
  });
  it("runs ctx.localProcess through the process commands, and refuses it without the permission", async () => {
    const fake = new FakeNativeHttp();
    const sessionCalls: string[] = [];
    const session = new ProcessSession(
      async (command, args) => {
        sessionCalls.push(command);
        return fake.native(command, args);
      },
      () => {},
      "session-1",
    );
    fake.commands.set("extensionProcessRegisterSession", () => null);
    fake.commands.set("extensionProcessCloseInvocation", () => null);
    fake.commands.set("extensionProcessSpawn", () => ({ processId: "process_1" }));
    fake.commands.set("extensionProcessReadStdout", () => [111, 107]);
    fake.commands.set("extensionProcessWait", () => ({ exitCode: 0, signal: null }));
    const services = createHostServices({ native: fake.native, plugin: fake.plugin, processSession: session });
    const state = new ExtensionHostState({
      logicalProcessors: 8,
      createWorker: () => {
        const handle = spawnNodeSandboxWorker(entryScript);
        workers.push(handle);
        return handle;
      },
      handlers: services.handlers,
      hooks: services.hooks,
      processSession: session,
    });
    const running = `defineExtension({ id: "tool", version: "1.0.0" }, { capabilities: { probe: async (ctx) => {
      try {
        const handle = await ctx.localProcess.spawn({ command: "tool", args: ["-v"], scope: "invocation" });
        const out = await ctx.localProcess.readStdout(handle);
        const status = await ctx.localProcess.wait(handle);
        return { out: Array.from(out), status };
      } catch (error) {
        return { refused: error.name + " " + error.code + " " + error.message };
      }
    } } });`;
    const hostFor = (id: string, permissions: string[]) =>
      new ExtensionInstanceHost(state, {
        extensionId: `extension:official/velquist.${id}`,
        instanceId: `extension:official/velquist.${id}#main`,
        source: running,
        config: {},
        host: { locale: "en", platform: "windows", version: "1.0.0" },
        metadata: buildExtensionMetadata(`extension:official/velquist.${id}`, {
          ...manifest,
          id,
          permissions,
        }),
        persistent: true,
      });

    const refusedHost = hostFor("plain", []);
    await refusedHost.activate();
    const refused = (await refusedHost.call("capability.run", { capabilityId: "probe" })) as { value: unknown };
    expect(refused.value).toEqual({
      refused: `LocalProcessError PERMISSION_DENIED Extension ${refusedHost.instanceId} requires "local-process" permission to call process.spawn`,
    });
    // Nothing was started: not even the renderer's session was registered.
    expect(fake.callsNamed("extensionProcessSpawn")).toHaveLength(0);
    expect(sessionCalls).toEqual([]);

    const allowedHost = hostFor("runner", ["local-process"]);
    await allowedHost.activate();
    const answer = (await allowedHost.call("capability.run", { capabilityId: "probe" })) as {
      value: Record<string, unknown>;
    };
    expect(answer.value).toEqual({ out: [111, 107], status: { exitCode: 0, signal: null } });
    const spawn = fake.callsNamed("extensionProcessSpawn")[0].args as { input: Record<string, unknown> };
    expect(spawn.input).toMatchObject({
      command: "tool",
      rendererSessionId: "session-1",
      extensionInstanceId: allowedHost.instanceId,
    });
    // The call's end closes its invocation in the process service.
    await expect
      .poll(() => sessionCalls, settles)
      .toEqual(["extensionProcessRegisterSession", "extensionProcessCloseInvocation"]);
    refusedHost.terminate();
    allowedHost.terminate();
  });
});
