// The community catalogue as its publisher lays it out: "v1/latest.json"
// names the snapshot blob, the snapshot names the collection of entries, the
// collection names its pages; every blob is fetched by its content hash and
// checked against its size and SHA-256 before it is read.
import {
  type Catalog,
  type CatalogEntry,
  catalogSourceKey,
  isCatalog,
  isCatalogEntry,
  isCount,
  isSha256,
} from "./catalogEntries";

export type CatalogReadCode =
  | "unsupported_version"
  | "integrity_mismatch"
  | "invalid_document"
  | "incomplete_graph"
  | "invalid_payload"
  | "conflict"
  | "regression"
  | "http_error"
  | "network_unavailable"
  | "invalid_base";

export class CatalogReadError extends Error {
  constructor(
    readonly code: CatalogReadCode,
    message: string,
  ) {
    super(message);
  }
}

export const catalogRequestTimeoutMs = 15_000;
export const maxCatalogResponseBytes = 2 * 1024 * 1024;
const maxPageItems = 100_000;

// One GET with `Accept: application/json`; a body over the limit fails with
// invalid_document, a failed connection with network_unavailable.
export type CatalogFetch = (
  url: string,
  limits: { timeoutMs: number; maxBytes: number },
) => Promise<{ status: number; bytes: Uint8Array }>;

type Json = Record<string, unknown>;
const isRecord = (value: unknown): value is Json => !!value && typeof value === "object" && !Array.isArray(value);
const hasExactly = (value: Json, keys: readonly string[]) =>
  Object.keys(value).length === keys.length && keys.every((key) => Object.hasOwn(value, key));

interface BlobRef {
  href: string;
  sha256: string;
  size: number;
}

function blobRef(value: unknown, extra: readonly string[] = []): BlobRef {
  if (
    !isRecord(value) ||
    !hasExactly(value, ["href", "sha256", "size", ...extra]) ||
    !isSha256(value.sha256) ||
    value.href !== `blobs/${value.sha256}.json` ||
    !isCount(value.size)
  )
    throw new CatalogReadError("invalid_document", "a blob reference is not valid");
  return { href: value.href, sha256: value.sha256, size: value.size };
}

// "http" or "https" without user name or password, ending in a slash.
export function catalogBase(origin: string): string {
  let url: URL;
  try {
    url = new URL("extensions/catalog/", origin.endsWith("/") ? origin : `${origin}/`);
  } catch {
    throw new CatalogReadError("invalid_base", "the catalogue address is not an address");
  }
  if ((url.protocol !== "https:" && url.protocol !== "http:") || url.username !== "" || url.password !== "")
    throw new CatalogReadError("invalid_base", "the catalogue address must be http or https without credentials");
  return url.href;
}

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", bytes as BufferSource);
  return [...new Uint8Array(digest)].map((byte) => byte.toString(16).padStart(2, "0")).join("");
}

export async function readRemoteCatalog(fetch: CatalogFetch, origin: string): Promise<Catalog> {
  const base = catalogBase(origin);
  const get = async (path: string): Promise<Uint8Array> => {
    let answer: { status: number; bytes: Uint8Array };
    try {
      answer = await fetch(new URL(path, base).href, {
        timeoutMs: catalogRequestTimeoutMs,
        maxBytes: maxCatalogResponseBytes,
      });
    } catch (error) {
      if (error instanceof CatalogReadError) throw error;
      throw new CatalogReadError("network_unavailable", String((error as Error)?.message ?? error));
    }
    if (answer.status < 200 || answer.status > 299)
      throw new CatalogReadError("http_error", `HTTP ${answer.status} for ${path}`);
    if (answer.bytes.length > maxCatalogResponseBytes)
      throw new CatalogReadError("invalid_document", `${path} is over the size limit`);
    return answer.bytes;
  };
  const parse = (bytes: Uint8Array, what: string): unknown => {
    try {
      return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(bytes));
    } catch {
      throw new CatalogReadError("invalid_document", `${what} is not UTF-8 JSON`);
    }
  };
  const blob = async (ref: BlobRef): Promise<unknown> => {
    const bytes = await get(`v1/${ref.href}`);
    if (bytes.length !== ref.size || (await sha256Hex(bytes)) !== ref.sha256)
      throw new CatalogReadError("integrity_mismatch", `${ref.href} does not match its size and SHA-256`);
    return parse(bytes, ref.href);
  };

  const latest = parse(await get("v1/latest.json"), "latest.json");
  if (!isRecord(latest) || latest.version !== 1)
    throw new CatalogReadError("unsupported_version", "the catalogue's version is not 1");
  if (!hasExactly(latest, ["version", "snapshot"]))
    throw new CatalogReadError("invalid_document", "latest.json carries other keys");
  const snapshot = await blob(blobRef(latest.snapshot));
  if (!isRecord(snapshot) || !hasExactly(snapshot, ["version", "revision", "publishedAt", "entries"]))
    throw new CatalogReadError("invalid_document", "the snapshot is not valid");
  if (snapshot.version !== 1) throw new CatalogReadError("unsupported_version", "the snapshot's version is not 1");
  const collection = await blob(blobRef(snapshot.entries));
  if (
    !isRecord(collection) ||
    !hasExactly(collection, ["version", "storage", "count", "pages"]) ||
    collection.version !== 1 ||
    collection.storage !== "ordered_pages" ||
    !isCount(collection.count) ||
    !Array.isArray(collection.pages)
  )
    throw new CatalogReadError("invalid_document", "the collection manifest is not valid");
  const pages = collection.pages.map((page) => {
    const ref = blobRef(page, ["itemCount"]);
    const itemCount = (page as Json).itemCount;
    if (
      typeof itemCount !== "number" ||
      !Number.isSafeInteger(itemCount) ||
      itemCount < 1 ||
      itemCount > maxPageItems ||
      ref.size > maxCatalogResponseBytes
    )
      throw new CatalogReadError("invalid_document", "a page reference is not valid");
    return { ref, itemCount };
  });
  if (pages.reduce((sum, page) => sum + page.itemCount, 0) !== collection.count)
    throw new CatalogReadError("incomplete_graph", "the pages' item counts do not add up to the count");

  const entries: CatalogEntry[] = [];
  for (const page of pages) {
    const document = await blob(page.ref);
    if (!isRecord(document) || !hasExactly(document, ["version", "items"]) || document.version !== 1)
      throw new CatalogReadError("invalid_document", "a page is not valid");
    if (!Array.isArray(document.items) || document.items.length !== page.itemCount)
      throw new CatalogReadError("incomplete_graph", "a page does not hold the items it announced");
    for (const item of document.items) {
      if (!isCatalogEntry(item)) throw new CatalogReadError("invalid_payload", "an entry is not valid");
      entries.push(item);
    }
  }
  if (entries.length !== collection.count)
    throw new CatalogReadError("incomplete_graph", "the pages do not hold the announced count");
  const sources = new Set(entries.map(catalogSourceKey));
  const localIds = new Set(entries.map((entry) => entry.extension.localId));
  if (sources.size !== entries.length || localIds.size !== entries.length)
    throw new CatalogReadError("conflict", "two entries name the same source or extension");
  const catalog = { version: 1, revision: snapshot.revision, publishedAt: snapshot.publishedAt, entries };
  if (!isCatalog(catalog)) throw new CatalogReadError("invalid_payload", "the catalogue is not valid");
  return catalog;
}
