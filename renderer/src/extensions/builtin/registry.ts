// The extensions shipped with the renderer: each folder holds a manifest, the
// script body, its icons and its message tables. The registry pairs them by
// folder name and gives each the official extension id.
import { composeBuiltinSource } from "./bundle";
import { builtinTranslations, folderOf, localeFiles, localeTablesOf, manifestFiles } from "./messageTables";

export { builtinTranslations };

export interface BuiltinManifest {
  id: string;
  name: string;
  version: string;
  author: string;
  icon?: string;
  permissions?: string[];
  platforms?: unknown;
  service?: { preferences?: Record<string, Record<string, unknown>>; fieldGroups?: Record<string, unknown> };
  capabilities?: Array<Record<string, unknown>>;
  [key: string]: unknown;
}

export interface BuiltinExtension {
  folder: string;
  extensionId: string;
  manifest: BuiltinManifest;
  sourceCode: string;
  // UI language -> flat message table.
  translations: Record<string, Record<string, string>>;
}

export type BuiltinProblem =
  | { kind: "unavailable"; stage: "bundled-manifest"; folder: string; reason: "source-missing" }
  | { kind: "unavailable"; stage: "bundled-manifest"; folder: string; reason: "manifest-missing" }
  | { kind: "safety-rejected"; stage: "bundled-manifest"; folder: string; reason: "id-mismatch"; manifestId: string }
  | { kind: "unavailable"; stage: "bundled-asset"; folder: string; reason: "icon-missing"; path: string };

export interface BuiltinFiles {
  manifests: Record<string, unknown>;
  bodies: Record<string, string>;
  locales: Record<string, unknown>;
  assets: Record<string, string>;
}

const bodyFiles = import.meta.glob("./*/script.js", { eager: true, query: "?raw", import: "default" }) as Record<
  string,
  string
>;
const assetFiles = import.meta.glob(["./*/icon.svg", "./*/icon.png", "./*/provider-icons/*"], {
  eager: true,
  query: "?url",
  import: "default",
}) as Record<string, string>;

export const bundledFiles: BuiltinFiles = {
  manifests: manifestFiles,
  bodies: bodyFiles,
  locales: localeFiles,
  assets: assetFiles,
};

export function builtinExtensionId(manifestId: string): string {
  return `extension:official/velquist.${manifestId}`;
}

function isIconPath(value: unknown): value is string {
  return typeof value === "string" && value.startsWith("./");
}

// "./icon.svg" and "./provider-icons/<file>" become asset URLs; a missing file
// keeps its path and is reported.
function resolveIcons(
  folder: string,
  value: unknown,
  assets: Record<string, string>,
  problems: BuiltinProblem[],
): unknown {
  if (Array.isArray(value)) return value.map((v) => resolveIcons(folder, v, assets, problems));
  if (!value || typeof value !== "object") return value;
  const out: Record<string, unknown> = {};
  for (const [key, v] of Object.entries(value)) {
    if (key === "icon" && isIconPath(v)) {
      const url = assets[`./${folder}/${v.slice(2)}`];
      if (url === undefined)
        problems.push({ kind: "unavailable", stage: "bundled-asset", folder, reason: "icon-missing", path: v });
      out[key] = url ?? v;
    } else {
      out[key] = resolveIcons(folder, v, assets, problems);
    }
  }
  return out;
}

export interface BuiltinDiscovery {
  extensions: BuiltinExtension[];
  problems: BuiltinProblem[];
}

// The bundled set never changes while the page runs: it is read once, as
// pages ask for it on every render (a read composes every built-in's script).
let bundledDiscovery: BuiltinDiscovery | undefined;

export function discoverBuiltinExtensions(files: BuiltinFiles = bundledFiles): BuiltinDiscovery {
  if (files !== bundledFiles) return readBuiltinExtensions(files);
  bundledDiscovery ??= readBuiltinExtensions(files);
  return bundledDiscovery;
}

function readBuiltinExtensions(files: BuiltinFiles): BuiltinDiscovery {
  const problems: BuiltinProblem[] = [];
  const manifests = new Map<string, BuiltinManifest>();
  for (const [path, manifest] of Object.entries(files.manifests))
    manifests.set(folderOf(path), manifest as BuiltinManifest);
  const bodies = new Map<string, string>();
  for (const [path, body] of Object.entries(files.bodies)) bodies.set(folderOf(path), body);

  const extensions: BuiltinExtension[] = [];
  for (const folder of [...manifests.keys()].sort()) {
    const manifest = manifests.get(folder)!;
    const body = bodies.get(folder);
    if (body === undefined) {
      problems.push({ kind: "unavailable", stage: "bundled-manifest", folder, reason: "source-missing" });
      continue;
    }
    if (manifest.id !== folder) {
      problems.push({
        kind: "safety-rejected",
        stage: "bundled-manifest",
        folder,
        reason: "id-mismatch",
        manifestId: String(manifest.id),
      });
      continue;
    }
    const translations = localeTablesOf(folder, files.locales);
    // The script sees its manifest as written; icons resolve for the renderer's metadata.
    const resolved = resolveIcons(folder, manifest, files.assets, problems) as BuiltinManifest;
    extensions.push({
      folder,
      extensionId: builtinExtensionId(manifest.id),
      manifest: resolved,
      sourceCode: composeBuiltinSource(manifest, body),
      translations,
    });
  }
  for (const folder of [...bodies.keys()].sort()) {
    if (!manifests.has(folder))
      problems.push({ kind: "unavailable", stage: "bundled-manifest", folder, reason: "manifest-missing" });
  }
  return { extensions, problems };
}
