import { WindowStatus } from "../../shared/WindowStatus";

export default function OcrResultPage() {
  return (
    <div className="vq-page" data-page="ocr">
      <h1>OCR result</h1>
      <p className="vq-lead">Text read from the screen appears here.</p>
      <div className="vq-grid">
        <WindowStatus />
      </div>
    </div>
  );
}
