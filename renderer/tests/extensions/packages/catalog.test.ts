// The community catalogue read from a publisher on loopback: the layout of
// content-addressed blobs, each check that makes a catalogue invalid, and the
// store that keeps the last good one shown when a refresh fails.
import { createHash } from "node:crypto";
import { createServer, type IncomingHttpHeaders, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { type Catalog, isCatalogEntry } from "../../../src/extensions/packages/catalogEntries";
import { type CatalogFetch, CatalogReadError, readRemoteCatalog } from "../../../src/extensions/packages/catalogRemote";
import { CatalogStore, type CatalogState } from "../../../src/extensions/packages/catalogStore";
import { catalogIconDataUrl } from "../../../src/extensions/packages/mainCatalog";
import { type CatalogFiles, catalogEntry, publishCatalog } from "../../support/catalogPublisher";
import { refusedOrigin } from "../../support/refusedOrigin";

const entry = (n: number) => catalogEntry(n);
const publish = publishCatalog;
type Files = CatalogFiles;

let server: Server;
let origin = "";
let files: Files = new Map();
let status = 200;
const seen: IncomingHttpHeaders[] = [];

beforeAll(async () => {
  server = createServer((request, response) => {
    seen.push(request.headers);
    const body = files.get(request.url ?? "");
    if (status !== 200 || !body) {
      response.writeHead(status !== 200 ? status : 404);
      response.end();
      return;
    }
    response.writeHead(200, { "Content-Type": "application/json", "Content-Length": body.length });
    response.end(body);
  });
  await new Promise<void>((ready) => server.listen(0, "127.0.0.1", ready));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});
afterAll(() => new Promise<void>((done) => server.close(() => done())));

// The shell's HTTP service as the catalogue uses it: one GET, the body limited.
const loopbackFetch: CatalogFetch = async (url, { timeoutMs, maxBytes }) => {
  const answer = await fetch(url, { headers: { Accept: "application/json" }, signal: AbortSignal.timeout(timeoutMs) });
  const bytes = new Uint8Array(await answer.arrayBuffer());
  if (bytes.length > maxBytes) throw new CatalogReadError("invalid_document", "over the limit");
  return { status: answer.status, bytes };
};

function storeOver(cached: unknown = null) {
  const cache = { value: cached, removed: 0, writes: 0, failWrites: false };
  const lines: string[] = [];
  const store = new CatalogStore({
    read: () => readRemoteCatalog(loopbackFetch, origin),
    cache: {
      read: async () => cache.value,
      write: async (catalog) => {
        cache.writes += 1;
        if (cache.failWrites) return false;
        cache.value = structuredClone(catalog);
        return true;
      },
      remove: async () => {
        cache.removed += 1;
        cache.value = null;
      },
    },
    logUnavailable: (line) => lines.push(line),
    logDegraded: (line) => lines.push(line),
  });
  return { store, cache, lines };
}

const readyCatalog = (state: CatalogState): Catalog => {
  if (state.status !== "ready") throw new Error(`not ready: ${JSON.stringify(state)}`);
  return state.catalog;
};

describe("the community catalogue", () => {
  it("reads every page of a published catalogue and keeps it as the last good one", async () => {
    files = publish([entry(1), entry(2), entry(3)]);
    status = 200;
    seen.length = 0;
    const { store, cache } = storeOver();
    expect(store.debugState()).toEqual({ status: "not-connected", itemCount: 0, ready: false });
    const states: string[] = [];
    store.subscribe(() => states.push(store.getSnapshot().status));
    await store.activate();
    const catalog = readyCatalog(store.getSnapshot());
    expect(catalog.entries.map((item) => item.extension.localId)).toEqual([
      "acme.tool-1",
      "acme.tool-2",
      "acme.tool-3",
    ]);
    expect(catalog.revision).toBe(5);
    expect(store.getSnapshot()).toMatchObject({ refreshing: false, stale: false });
    expect(states).toEqual(["loading", "ready"]);
    expect(store.debugState()).toEqual({ status: "ready", itemCount: 3, ready: true });
    expect(cache.value).toEqual(catalog);
    // latest.json, the snapshot, the collection and two pages, each asked for as JSON.
    expect(seen.map((headers) => headers.accept)).toEqual(Array(5).fill("application/json"));
  });

  it("shows the cached catalogue at once, and a concurrent refresh shares the running one", async () => {
    files = publish([entry(1), entry(2)], { revision: 6 });
    const { store } = storeOver({
      version: 1,
      revision: 4,
      publishedAt: "2026-11-01T00:00:00+02:00",
      entries: [entry(9)],
    });
    seen.length = 0;
    const firstState = new Promise<CatalogState>((seenState) => {
      const stop = store.subscribe(() => {
        stop();
        seenState(store.getSnapshot());
      });
    });
    const activating = store.activate();
    expect(await firstState).toMatchObject({ status: "ready", refreshing: true });
    expect(readyCatalog(store.getSnapshot()).entries).toHaveLength(1);
    const again = store.refresh();
    await Promise.all([activating, again]);
    expect(readyCatalog(store.getSnapshot()).revision).toBe(6);
    expect(seen).toHaveLength(4);
  });

  it("deletes a cached catalogue that no longer validates", async () => {
    files = publish([entry(1)]);
    const { store, cache } = storeOver({ version: 1, revision: 1, publishedAt: "yesterday", entries: [] });
    await store.activate();
    expect(cache.removed).toBe(1);
    expect(readyCatalog(store.getSnapshot()).entries).toHaveLength(1);
  });

  const tamper = (change: (published: Files) => void) => () => {
    const published = publish([entry(1), entry(2), entry(3)]);
    change(published);
    return published;
  };
  const blobOf = (published: Files, index: number) =>
    [...published.keys()].filter((key) => key.includes("/blobs/"))[index]!;
  const latestOf = (published: Files) =>
    JSON.parse(published.get("/extensions/catalog/v1/latest.json")!.toString()) as Record<string, unknown>;
  it.each([
    [
      "a blob whose bytes do not hash to its sha256",
      tamper((published) => {
        const key = blobOf(published, 0);
        const bytes = Buffer.from(published.get(key)!);
        bytes[bytes.length - 2] = 0x20;
        published.set(key, bytes);
      }),
      "invalid_remote",
    ],
    [
      "a catalogue of another version",
      tamper((published) =>
        published.set(
          "/extensions/catalog/v1/latest.json",
          Buffer.from(JSON.stringify({ ...latestOf(published), version: 2 })),
        ),
      ),
      "invalid_remote",
    ],
    [
      "a snapshot reference with a key of its own",
      tamper((published) => {
        const latest = latestOf(published);
        published.set(
          "/extensions/catalog/v1/latest.json",
          Buffer.from(JSON.stringify({ ...latest, snapshot: { ...(latest.snapshot as object), mirror: "x" } })),
        );
      }),
      "invalid_remote",
    ],
    [
      "pages that hold fewer entries than announced",
      () => {
        const published = publish([entry(1), entry(2), entry(3)], { pageSize: 3 });
        const page = [...published.entries()].find(([, bytes]) => bytes.toString().includes('"items"'))!;
        const items = JSON.parse(page[1].toString()) as { items: unknown[] };
        const fewer = Buffer.from(JSON.stringify({ version: 1, items: items.items.slice(0, 2) }));
        // The page's own reference keeps its hash honest; only the count is off.
        const rebuilt = new Map(published);
        rebuilt.delete(page[0]);
        const sha = createHash("sha256").update(fewer).digest("hex");
        rebuilt.set(`/extensions/catalog/v1/blobs/${sha}.json`, fewer);
        const collectionKey = [...rebuilt.keys()].find((key) =>
          rebuilt.get(key)!.toString().includes("ordered_pages"),
        )!;
        const collection = JSON.parse(rebuilt.get(collectionKey)!.toString());
        collection.pages[0] = { href: `blobs/${sha}.json`, sha256: sha, size: fewer.length, itemCount: 3 };
        const collectionBytes = Buffer.from(JSON.stringify(collection));
        const collectionSha = createHash("sha256").update(collectionBytes).digest("hex");
        rebuilt.set(`/extensions/catalog/v1/blobs/${collectionSha}.json`, collectionBytes);
        const snapshotKey = [...rebuilt.keys()].find((key) => rebuilt.get(key)!.toString().includes('"revision"'))!;
        const snapshot = JSON.parse(rebuilt.get(snapshotKey)!.toString());
        snapshot.entries = { href: `blobs/${collectionSha}.json`, sha256: collectionSha, size: collectionBytes.length };
        const snapshotBytes = Buffer.from(JSON.stringify(snapshot));
        const snapshotSha = createHash("sha256").update(snapshotBytes).digest("hex");
        rebuilt.set(`/extensions/catalog/v1/blobs/${snapshotSha}.json`, snapshotBytes);
        rebuilt.set(
          "/extensions/catalog/v1/latest.json",
          Buffer.from(
            JSON.stringify({
              version: 1,
              snapshot: { href: `blobs/${snapshotSha}.json`, sha256: snapshotSha, size: snapshotBytes.length },
            }),
          ),
        );
        return rebuilt;
      },
      "invalid_remote",
    ],
    ["an entry with a key no catalogue carries", () => publish([{ ...entry(1), rating: 5 }]), "invalid_remote"],
    [
      "two entries of one repository",
      () => publish([entry(1), { ...entry(2), source: entry(1).source }]),
      "invalid_remote",
    ],
    [
      "a page over 2 MiB",
      () => {
        const big = {
          ...entry(1),
          extension: {
            ...entry(1).extension,
            description: { default: "x".repeat(500), locales: {} as Record<string, string> },
          },
        };
        for (let n = 0; n < 64; n += 1) big.extension.description.locales[`l${n}`] = "y".repeat(512);
        return publish(
          Array.from({ length: 80 }, (_, n) => ({
            ...big,
            source: { ...big.source, repositoryId: String(5000 + n) },
            extension: { ...big.extension, localId: `acme.big-${n}` },
          })),
          { pageSize: 80 },
        );
      },
      "invalid_remote",
    ],
  ])("refuses %s and keeps the cached catalogue shown, stale", async (_name, published, errorCode) => {
    files = publish([entry(1)], { revision: 1 });
    const { store, lines } = storeOver();
    await store.activate();
    files = published();
    await store.refresh();
    expect(store.getSnapshot()).toMatchObject({ status: "ready", stale: true, errorCode, refreshing: false });
    expect(readyCatalog(store.getSnapshot()).entries.map((item) => item.extension.localId)).toEqual(["acme.tool-1"]);
    expect(lines.at(-1)).toContain(`catalogue not refreshed code=${errorCode}`);
  });

  it("rejects a catalogue older than the one shown", async () => {
    files = publish([entry(1)], { revision: 7 });
    const { store } = storeOver();
    await store.activate();
    files = publish([entry(1), entry(2)], { revision: 6 });
    await store.refresh();
    expect(store.getSnapshot()).toMatchObject({ status: "ready", stale: true, errorCode: "invalid_remote" });
    expect(readyCatalog(store.getSnapshot()).revision).toBe(7);
  });

  it("is unavailable without a catalogue when the publisher answers an error or is not there", async () => {
    files = publish([entry(1)]);
    status = 503;
    const first = storeOver();
    await first.store.activate();
    expect(first.store.getSnapshot()).toEqual({ status: "error", errorCode: "unavailable" });
    expect(first.store.debugState()).toEqual({ status: "error", itemCount: 0, ready: false });
    status = 200;

    await expect(readRemoteCatalog(loopbackFetch, await refusedOrigin())).rejects.toMatchObject({
      code: "network_unavailable",
    });
  });

  it("keeps a catalogue it could not store, saying so", async () => {
    files = publish([entry(1)]);
    const { store, cache } = storeOver();
    cache.failWrites = true;
    await store.activate();
    expect(store.getSnapshot()).toMatchObject({ status: "ready", stale: false, errorCode: "persistence_failed" });
  });

  it.each(["ftp://127.0.0.1/", "http://user:secret@127.0.0.1/", "not an address"])(
    "refuses the catalogue address %s before any request",
    async (address) => {
      seen.length = 0;
      await expect(readRemoteCatalog(loopbackFetch, address)).rejects.toMatchObject({ code: "invalid_base" });
      expect(seen).toHaveLength(0);
    },
  );
});

describe("catalogue entries", () => {
  const base = entry(1);
  it("accepts a whole entry, and one with a png icon and no optional fields", () => {
    expect(isCatalogEntry(base)).toBe(true);
    const { description: _d, author: _a, ...bare } = base.extension;
    expect(
      isCatalogEntry({
        ...base,
        extension: {
          ...bare,
          icon: { kind: "png", url: "https://a.example/i.png", sha256: "b".repeat(64), width: 64, height: 64 },
        },
      }),
    ).toBe(true);
  });

  it.each<[string, unknown]>([
    ["a repository id with a leading zero", { ...base, source: { ...base.source, repositoryId: "0123" } }],
    ["an owner that starts with a hyphen", { ...base, source: { ...base.source, owner: "-acme" } }],
    ["another slot", { ...base, source: { ...base.source, slot: "/sub" } }],
    ["a local id in capitals", { ...base, extension: { ...base.extension, localId: "Acme.tool" } }],
    ["a blank name", { ...base, extension: { ...base.extension, name: { default: "   " } } }],
    [
      "a png icon over http",
      {
        ...base,
        extension: {
          ...base.extension,
          icon: { kind: "png", url: "http://a.example/i.png", sha256: "b".repeat(64), width: 64, height: 64 },
        },
      },
    ],
    [
      "a symbol name starting with a digit",
      { ...base, extension: { ...base.extension, icon: { kind: "symbol", name: "9lives" } } },
    ],
    [
      "a capability listed twice",
      { ...base, extension: { ...base.extension, capabilities: ["translate", "translate"] } },
    ],
    ["a capability not in kebab case", { ...base, extension: { ...base.extension, capabilities: ["Translate_Text"] } }],
    ["a version with build metadata", { ...base, release: { ...base.release, version: "1.0.0+build.5" } }],
    ["an empty package", { ...base, release: { ...base.release, size: 0 } }],
    ["a package over 128 MiB", { ...base, release: { ...base.release, size: 128 * 1024 * 1024 + 1 } }],
    [
      "a download over http",
      { ...base, release: { ...base.release, downloadUrl: "http://dl.acme.example/t.velqext" } },
    ],
    ["a checksum in capitals", { ...base, release: { ...base.release, sha256: "A".repeat(64) } }],
    ["a release key of its own", { ...base, release: { ...base.release, channel: "beta" } }],
  ])("refuses %s", (_name, value) => {
    expect(isCatalogEntry(value)).toBe(false);
  });
});

describe("catalogue pictures", () => {
  const sha = (bytes: Buffer) => createHash("sha256").update(bytes).digest("hex");
  const pngBytes = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
  const notPng = Buffer.from("<svg onload='x'/>");
  it("shows a picture only when its bytes are a PNG of the entry's SHA-256", async () => {
    files = new Map([
      ["/icons/good.png", pngBytes],
      ["/icons/svg.png", notPng],
    ]);
    expect(await catalogIconDataUrl({ url: `${origin}/icons/good.png`, sha256: sha(pngBytes) }, loopbackFetch)).toBe(
      `data:image/png;base64,${pngBytes.toString("base64")}`,
    );
    expect(
      await catalogIconDataUrl({ url: `${origin}/icons/good.png`, sha256: "0".repeat(64) }, loopbackFetch),
    ).toBeNull();
    expect(await catalogIconDataUrl({ url: `${origin}/icons/svg.png`, sha256: sha(notPng) }, loopbackFetch)).toBeNull();
    expect(
      await catalogIconDataUrl({ url: `${origin}/icons/missing.png`, sha256: sha(pngBytes) }, loopbackFetch),
    ).toBeNull();
  });
});
