import { WindowStatus } from "../../shared/WindowStatus";

export default function RegionTranslationToolbarPage() {
  return (
    <div className="vq-page" data-page="toolbar">
      <h1>Region translation</h1>
      <p className="vq-lead">The toolbar of a translated screen region.</p>
      <div className="vq-grid">
        <WindowStatus />
      </div>
    </div>
  );
}
