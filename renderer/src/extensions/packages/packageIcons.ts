// Icons a package names by a path of its own (the extension's, its
// capabilities', their templates', preference options' and list presets')
// become data URLs of the package's image files, so the pages show them
// without reaching into the extension's folder.

export type ReadPackageBytes = (fileName: string) => Promise<Uint8Array>;

// An icon this large is not an icon; it stays a path and shows the fallback.
const maxIconBytes = 1024 * 1024;

// "./icon.png" or "icons/a.svg": no scheme, not absolute.
export function isPackagePath(value: unknown): value is string {
  return (
    typeof value === "string" &&
    value.trim() !== "" &&
    !value.includes(":") &&
    !value.startsWith("/") &&
    !value.startsWith("\\")
  );
}

export function imageType(path: string): string {
  const extension = path.split(".").pop()?.toLowerCase() ?? "";
  if (extension === "svg") return "image/svg+xml";
  if (extension === "webp") return "image/webp";
  return `image/${extension}`;
}

function base64Of(bytes: Uint8Array): string {
  let binary = "";
  for (let start = 0; start < bytes.length; start += 0x8000)
    binary += String.fromCharCode(...bytes.subarray(start, start + 0x8000));
  return btoa(binary);
}

// A copy of the manifest with every "icon" that names a package file turned
// into its data URL; an icon that cannot be read keeps its path.
export async function resolvePackageIcons(
  manifest: Record<string, unknown>,
  read: ReadPackageBytes,
): Promise<Record<string, unknown>> {
  const urls = new Map<string, Promise<string | null>>();
  const urlOf = (path: string) => {
    const fileName = path.replace(/^(\.\/)+/, "");
    let pending = urls.get(fileName);
    if (!pending) {
      pending = read(fileName).then(
        (bytes) => (bytes.length <= maxIconBytes ? `data:${imageType(fileName)};base64,${base64Of(bytes)}` : null),
        () => null,
      );
      urls.set(fileName, pending);
    }
    return pending;
  };
  const walk = async (value: unknown): Promise<unknown> => {
    if (Array.isArray(value)) return Promise.all(value.map(walk));
    if (!value || typeof value !== "object") return value;
    const out: Record<string, unknown> = {};
    for (const [key, inner] of Object.entries(value))
      out[key] = key === "icon" && isPackagePath(inner) ? ((await urlOf(inner)) ?? inner) : await walk(inner);
    return out;
  };
  return (await walk(manifest)) as Record<string, unknown>;
}
