import { useT } from "../../core/i18n/textCatalogue";
import { WindowStatus } from "../../shared/WindowStatus";

export default function OcrResultPage() {
  const t = useT();
  return (
    <div className="box-border h-full overflow-auto bg-page px-7 py-6" data-page="ocr">
      <h1 className="m-0 mb-1 text-xl font-semibold">{t("ocr.title")}</h1>
      <p className="m-0 mb-5 text-muted">{t("ocr.lead")}</p>
      <div className="grid max-w-[880px] grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-4">
        <WindowStatus />
      </div>
    </div>
  );
}
