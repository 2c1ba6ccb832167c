import { useEffect, useState } from "react";
import { rendererIdentity, type RendererIdentity } from "./core/identity";
import type { ReadinessCoordinator } from "./core/readiness";
import type { Route } from "./core/route";

const pageTitles: Readonly<Record<Route["page"], string>> = {
  home: "Home",
  translation: "Translation",
  capsule: "Capsule",
  ocr: "OCR result",
  "region-translation-toolbar": "Region translation",
};

function PreMountClearing() {
  useEffect(() => {
    window.__preMount = false;
  }, []);
  return null;
}

export function App(props: { route: Route; readiness: ReadinessCoordinator }) {
  const { route, readiness } = props;
  const [identity, setIdentity] = useState<RendererIdentity | string>("waiting for identity");
  const [ready, setReady] = useState<string>(readiness.state());

  useEffect(() => {
    let live = true;
    rendererIdentity().then(
      (value) => live && setIdentity(value),
      (error: unknown) => live && setIdentity(error instanceof Error ? error.message : String(error)),
    );
    readiness.reportSurfaceReady().then(() => live && setReady(readiness.state()));
    return () => {
      live = false;
    };
  }, [readiness]);

  return (
    <main
      data-window-flag={route.windowFlag}
      style={{ font: "14px system-ui, sans-serif", padding: 24, color: "#0f172a" }}
    >
      <PreMountClearing />
      <h1 style={{ fontSize: 20, margin: "0 0 12px" }}>Vel Quist — {pageTitles[route.page]}</h1>
      <dl data-testid="window-identity" style={{ display: "grid", gridTemplateColumns: "auto 1fr", gap: "4px 12px" }}>
        <dt>route</dt>
        <dd data-field="route">{route.path}</dd>
        <dt>window</dt>
        <dd data-field="window">{route.windowFlag}</dd>
        {typeof identity === "string" ? (
          <>
            <dt>identity</dt>
            <dd data-field="identity">{identity}</dd>
          </>
        ) : (
          <>
            <dt>label</dt>
            <dd data-field="label">{identity.logicalLabel}</dd>
            <dt>host</dt>
            <dd data-field="host">{identity.hostLabel}</dd>
            <dt>generation</dt>
            <dd data-field="generation">{identity.navigationGeneration}</dd>
          </>
        )}
        <dt>readiness</dt>
        <dd data-field="readiness">{ready}</dd>
      </dl>
    </main>
  );
}
