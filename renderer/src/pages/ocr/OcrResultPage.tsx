import { WindowStatus } from "../../shared/WindowStatus";

export default function OcrResultPage() {
  return (
    <div className="box-border h-full overflow-auto bg-page px-7 py-6" data-page="ocr">
      <h1 className="m-0 mb-1 text-xl font-semibold">OCR result</h1>
      <p className="m-0 mb-5 text-muted">Text read from the screen appears here.</p>
      <div className="grid max-w-[880px] grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-4">
        <WindowStatus />
      </div>
    </div>
  );
}
