// A community catalogue as its publisher writes it: entries in pages, the
// collection, the snapshot and latest.json, every blob named by its SHA-256.
import { createHash } from "node:crypto";
import type { CatalogEntry } from "../../src/extensions/packages/catalogEntries";

export type CatalogFiles = Map<string, Buffer>;

export function catalogEntry(n: number, changes: Partial<CatalogEntry["extension"]> = {}): CatalogEntry {
  return {
    source: { kind: "github", repositoryId: String(1000 + n), slot: "/", owner: "acme", repository: `tool-${n}` },
    extension: {
      localId: `acme.tool-${n}`,
      name: { default: `Tool ${n}`, locales: { de: `Werkzeug ${n}` } },
      description: { default: "Translates things." },
      author: "Acme",
      icon: { kind: "symbol", name: "Languages" },
      capabilities: ["translate"],
      platforms: ["windows"],
      ...changes,
    },
    release: {
      version: `1.${n}.0`,
      downloadUrl: `https://dl.acme.example/tool-${n}.velqext`,
      sha256: "a".repeat(64),
      size: 2048,
    },
  };
}

export function publishCatalog(
  entries: unknown[],
  options: { revision?: number; pageSize?: number } = {},
): CatalogFiles {
  const files: CatalogFiles = new Map();
  const put = (value: unknown) => {
    const bytes = Buffer.from(JSON.stringify(value));
    const sha256 = createHash("sha256").update(bytes).digest("hex");
    files.set(`/extensions/catalog/v1/blobs/${sha256}.json`, bytes);
    return { href: `blobs/${sha256}.json`, sha256, size: bytes.length };
  };
  const size = options.pageSize ?? 2;
  const pages = [];
  for (let start = 0; start < entries.length; start += size) {
    const items = entries.slice(start, start + size);
    pages.push({ ...put({ version: 1, items }), itemCount: items.length });
  }
  const collection = put({ version: 1, storage: "ordered_pages", count: entries.length, pages });
  const snapshot = put({
    version: 1,
    revision: options.revision ?? 5,
    publishedAt: "2026-12-01T10:00:00Z",
    entries: collection,
  });
  files.set("/extensions/catalog/v1/latest.json", Buffer.from(JSON.stringify({ version: 1, snapshot })));
  return files;
}

// The same catalogue with one byte of its first page changed, its hash left as it was.
export function tamperedCatalog(files: CatalogFiles): CatalogFiles {
  const out = new Map(files);
  const page = [...out.entries()].find(([, bytes]) => bytes.toString().includes('"items"'))!;
  const bytes = Buffer.from(page[1]);
  bytes[bytes.length - 2] = 0x20;
  out.set(page[0], bytes);
  return out;
}
