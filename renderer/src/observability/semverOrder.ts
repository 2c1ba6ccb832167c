// Semantic Versioning 2.0.0 precedence: core numbers, then pre-release
// identifiers (a release ranks above its pre-releases). Null when unparsable.
const pattern = /^v?(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z.-]+))?(?:\+[0-9A-Za-z.-]+)?$/;

export function compareSemver(a: string, b: string): number | null {
  const x = pattern.exec(a.trim());
  const y = pattern.exec(b.trim());
  if (!x || !y) return null;
  for (let i = 1; i <= 3; i += 1) {
    const d = Number(x[i]) - Number(y[i]);
    if (d !== 0) return Math.sign(d);
  }
  const pa = x[4]?.split(".") ?? [];
  const pb = y[4]?.split(".") ?? [];
  if (pa.length === 0 || pb.length === 0) return pa.length === pb.length ? 0 : pa.length === 0 ? 1 : -1;
  for (let i = 0; i < Math.max(pa.length, pb.length); i += 1) {
    if (i >= pa.length) return -1;
    if (i >= pb.length) return 1;
    const na = /^\d+$/.test(pa[i]!);
    const nb = /^\d+$/.test(pb[i]!);
    if (na && nb) {
      const d = Number(pa[i]) - Number(pb[i]);
      if (d !== 0) return Math.sign(d);
    } else if (na !== nb) return na ? -1 : 1;
    else if (pa[i] !== pb[i]) return pa[i]! < pb[i]! ? -1 : 1;
  }
  return 0;
}

export function versionChangeType(current: string, previous: string): "upgrade" | "downgrade" | "unknown" {
  const order = compareSemver(current, previous);
  if (order === 1) return "upgrade";
  if (order === -1) return "downgrade";
  return "unknown";
}
