// Who a package is: the local id its manifest derives (the same rule as the
// native side's, so both name one folder), its extension id, and versions as
// installs compare them.
export type ExtensionScope = "official" | "community";

// The author's slug: up to "<", trimmed, lower-cased, the local part of an
// e-mail address, runs of anything but [a-z0-9] as one "-", at most 32.
export function authorSlug(author: string): string {
  let text = author.split("<")[0]!.trim().toLowerCase();
  const at = text.indexOf("@");
  if (at >= 0) text = text.slice(0, at);
  text = text.replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
  return text.slice(0, 32).replace(/-+$/, "");
}

const localIdPattern = /^[a-z0-9][a-z0-9.-]{0,160}$/;

// "<slug>.<id>", or the id alone without an author; null when it is not a
// valid local id.
export function localIdOf(manifest: { id?: unknown; author?: unknown }): string | null {
  const id = typeof manifest.id === "string" ? manifest.id.trim() : "";
  if (id === "") return null;
  const slug = typeof manifest.author === "string" ? authorSlug(manifest.author) : "";
  const derived = slug === "" ? id : `${slug}.${id}`;
  return localIdPattern.test(derived) && !derived.includes("..") ? derived : null;
}

export const extensionIdOf = (scope: ExtensionScope, localId: string) => `extension:${scope}/${localId}`;

export function parseExtensionId(extensionId: string): { scope: ExtensionScope; localId: string } | null {
  const match = /^extension:(official|community)\/(.+)$/.exec(extensionId);
  if (!match || !localIdPattern.test(match[2]!)) return null;
  return { scope: match[1] as ExtensionScope, localId: match[2]! };
}

const numberPart = "(0|[1-9]\\d*)";
const identifier = "(0|[1-9]\\d*|\\d*[A-Za-z-][0-9A-Za-z-]*)";
const versionPattern = new RegExp(
  `^v?${numberPart}\\.${numberPart}\\.${numberPart}(-${identifier}(\\.${identifier})*)?$`,
);

// The three numbers; pre-releases are read but not compared; build metadata
// ("+") does not parse.
export function parseVersion(text: string): [number, number, number] | null {
  const match = versionPattern.exec(text.trim());
  if (!match) return null;
  return [Number(match[1]), Number(match[2]), Number(match[3])];
}

// Negative, zero or positive; an unparsable side makes the two equal.
export function compareVersions(a: string, b: string): number {
  const left = parseVersion(a);
  const right = parseVersion(b);
  if (!left || !right) return 0;
  for (let index = 0; index < 3; index += 1) {
    const difference = left[index]! - right[index]!;
    if (difference !== 0) return difference;
  }
  return 0;
}

export type IdentitySource = "builtin" | "github" | "url" | "local-file";

export interface ExtensionIdentity {
  scope: ExtensionScope;
  localId: string;
  extensionId: string;
  installSource: IdentitySource;
  sourceUrl: string;
  packageHash: string;
  matchedBy?: "bundled";
}

// Built-ins are official; with no official index entries, every other package is a community one.
export function deriveIdentity(
  manifest: { id?: unknown; author?: unknown },
  context: { installSource: IdentitySource; sourceUrl?: string; packageHash?: string },
): ExtensionIdentity {
  const localId = localIdOf(manifest);
  if (!localId) throw new Error("Invalid manifest local id");
  const scope: ExtensionScope = context.installSource === "builtin" ? "official" : "community";
  return {
    scope,
    localId,
    extensionId: extensionIdOf(scope, localId),
    installSource: context.installSource,
    sourceUrl: context.sourceUrl ?? "",
    packageHash: context.packageHash ?? "",
    ...(context.installSource === "builtin" ? { matchedBy: "bundled" as const } : {}),
  };
}
