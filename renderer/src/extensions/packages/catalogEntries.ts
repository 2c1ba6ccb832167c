// Entries of the community catalogue: each one checked whole, with no key
// beyond those a catalogue may carry anywhere in it.
import { parseVersion } from "./packageIdentity";

export interface LocalizedText {
  default: string;
  locales?: Record<string, string>;
}

export type CatalogIcon =
  { kind: "symbol"; name: string } | { kind: "png"; url: string; sha256: string; width: number; height: number };

export interface CatalogEntry {
  source: { kind: "github"; repositoryId: string; slot: "/"; owner: string; repository: string };
  extension: {
    localId: string;
    name: LocalizedText;
    description?: LocalizedText;
    author?: string;
    icon?: CatalogIcon;
    capabilities: string[];
    platforms: string[];
  };
  release: { version: string; minAppVersion?: string; downloadUrl: string; sha256: string; size: number };
}

export interface Catalog {
  version: 1;
  revision: number;
  publishedAt: string;
  entries: CatalogEntry[];
}

export const maxCatalogEntries = 10000;
const maxPackageBytes = 128 * 1024 * 1024;

type Json = Record<string, unknown>;

const isRecord = (value: unknown): value is Json => !!value && typeof value === "object" && !Array.isArray(value);

function exactKeys(value: unknown, required: readonly string[], optional: readonly string[] = []): value is Json {
  if (!isRecord(value)) return false;
  for (const key of required) if (!Object.hasOwn(value, key)) return false;
  return Object.keys(value).every((key) => required.includes(key) || optional.includes(key));
}

const namePattern = /^[A-Za-z0-9](?:[A-Za-z0-9._-]{0,98}[A-Za-z0-9])?$/;
const localIdPattern = /^[a-z0-9][a-z0-9.-]{0,160}$/;
const symbolPattern = /^[A-Za-z][A-Za-z0-9-]{0,63}$/;
const kebabPattern = /^[a-z0-9]+(?:-[a-z0-9]+)*$/;
const sha256Pattern = /^[0-9a-f]{64}$/;
export const isSha256 = (value: unknown): value is string => typeof value === "string" && sha256Pattern.test(value);
export const isCount = (value: unknown): value is number =>
  typeof value === "number" && Number.isSafeInteger(value) && value >= 0;

function isHttps(value: unknown): value is string {
  if (typeof value !== "string") return false;
  try {
    return new URL(value).protocol === "https:";
  } catch {
    return false;
  }
}

const isVersion = (value: unknown) => typeof value === "string" && value.length <= 128 && parseVersion(value) !== null;
const isText = (value: unknown, max = 512) =>
  typeof value === "string" && value.trim().length >= 1 && value.trim().length <= max;

function isLocalizedText(value: unknown): boolean {
  if (!exactKeys(value, ["default"], ["locales"]) || !isText(value.default)) return false;
  if (value.locales === undefined) return true;
  if (!isRecord(value.locales)) return false;
  const locales = Object.entries(value.locales);
  return locales.length <= 64 && locales.every(([tag, text]) => tag.trim() !== "" && isText(text));
}

function isIcon(value: unknown): boolean {
  if (!isRecord(value)) return false;
  if (value.kind === "symbol")
    return exactKeys(value, ["kind", "name"]) && typeof value.name === "string" && symbolPattern.test(value.name);
  const side = (n: unknown) => typeof n === "number" && Number.isInteger(n) && n >= 1 && n <= 512;
  return (
    value.kind === "png" &&
    exactKeys(value, ["kind", "url", "sha256", "width", "height"]) &&
    isHttps(value.url) &&
    isSha256(value.sha256) &&
    side(value.width) &&
    side(value.height)
  );
}

function distinctList(value: unknown, max: number, item: (entry: unknown) => boolean): boolean {
  return Array.isArray(value) && value.length <= max && new Set(value).size === value.length && value.every(item);
}

export function isCatalogEntry(value: unknown): value is CatalogEntry {
  if (!exactKeys(value, ["source", "extension", "release"])) return false;
  const { source, extension, release } = value;
  const sourceOk =
    exactKeys(source, ["kind", "repositoryId", "slot", "owner", "repository"]) &&
    source.kind === "github" &&
    typeof source.repositoryId === "string" &&
    /^[1-9][0-9]{0,19}$/.test(source.repositoryId) &&
    source.slot === "/" &&
    typeof source.owner === "string" &&
    namePattern.test(source.owner) &&
    typeof source.repository === "string" &&
    namePattern.test(source.repository);
  if (!sourceOk) return false;
  const extensionOk =
    exactKeys(extension, ["localId", "name", "capabilities", "platforms"], ["description", "author", "icon"]) &&
    typeof extension.localId === "string" &&
    localIdPattern.test(extension.localId) &&
    isLocalizedText(extension.name) &&
    (extension.description === undefined || isLocalizedText(extension.description)) &&
    (extension.author === undefined || isText(extension.author)) &&
    (extension.icon === undefined || isIcon(extension.icon)) &&
    distinctList(
      extension.capabilities,
      128,
      (id) => typeof id === "string" && id.length <= 64 && kebabPattern.test(id),
    ) &&
    distinctList(extension.platforms, 32, (platform) => typeof platform === "string" && platform.trim() !== "");
  if (!extensionOk) return false;
  return (
    exactKeys(release, ["version", "downloadUrl", "sha256", "size"], ["minAppVersion"]) &&
    isVersion(release.version) &&
    (release.minAppVersion === undefined || isVersion(release.minAppVersion)) &&
    isHttps(release.downloadUrl) &&
    isSha256(release.sha256) &&
    typeof release.size === "number" &&
    Number.isSafeInteger(release.size) &&
    release.size >= 1 &&
    release.size <= maxPackageBytes
  );
}

const dateTimeWithOffset = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})$/;

export function isCatalog(value: unknown): value is Catalog {
  return (
    exactKeys(value, ["version", "revision", "publishedAt", "entries"]) &&
    value.version === 1 &&
    isCount(value.revision) &&
    typeof value.publishedAt === "string" &&
    dateTimeWithOffset.test(value.publishedAt) &&
    !Number.isNaN(Date.parse(value.publishedAt)) &&
    Array.isArray(value.entries) &&
    value.entries.length <= maxCatalogEntries &&
    value.entries.every(isCatalogEntry)
  );
}

export const catalogSourceKey = (entry: CatalogEntry) => `github:${entry.source.repositoryId}:${entry.source.slot}`;

// A localised text in the UI language, its base language, or its default.
export function localizedText(text: LocalizedText, language: string): string {
  const locales = text.locales ?? {};
  return (locales[language] ?? locales[language.split("-")[0]!] ?? text.default).trim();
}
