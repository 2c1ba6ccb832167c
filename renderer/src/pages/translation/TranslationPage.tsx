import { WindowStatus } from "../../shared/WindowStatus";

export default function TranslationPage() {
  return (
    <div className="vq-page" data-page="translation">
      <h1>Translation</h1>
      <p className="vq-lead">Translations of the text you select appear here.</p>
      <div className="vq-grid">
        <WindowStatus />
      </div>
    </div>
  );
}
