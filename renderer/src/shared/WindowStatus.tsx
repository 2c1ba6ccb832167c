import { useReadinessState, useRendererIdentity, useWindowContext } from "./windowContext";

const readinessLabels: Record<string, string> = {
  pending: "Connecting",
  "interaction-ready": "Interactive",
  "surface-ready": "Ready",
  "windows-foreground-failed": "Foreground denied",
};

// The window's identity and readiness, as every page shows them.
export function WindowStatus() {
  const { route } = useWindowContext();
  const identity = useRendererIdentity();
  const readiness = useReadinessState();
  const rows: Array<[string, string, string]> = [
    ["window", "Window", route.windowFlag],
    ["route", "Route", route.path],
  ];
  if (typeof identity === "string") {
    rows.push(["identity", "Identity", identity]);
  } else {
    rows.push(["label", "Label", identity.logicalLabel]);
    rows.push(["host", "Host", identity.hostLabel]);
    rows.push(["generation", "Generation", String(identity.navigationGeneration)]);
  }
  return (
    <section className="vq-card" aria-label="Window status">
      <div className="vq-card-head">
        <h2>Window</h2>
        <span className="vq-badge" data-state={readiness} title={readiness}>
          <span className="vq-dot" aria-hidden="true" />
          {readinessLabels[readiness] ?? readiness}
        </span>
      </div>
      <dl className="vq-facts" data-testid="window-identity">
        {rows.map(([field, label, value]) => (
          <div key={field}>
            <dt>{label}</dt>
            <dd data-field={field}>{value}</dd>
          </div>
        ))}
        <div>
          <dt>Readiness</dt>
          <dd data-field="readiness">{readiness}</dd>
        </div>
      </dl>
    </section>
  );
}
