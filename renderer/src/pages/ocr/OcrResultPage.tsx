import { useT } from "../../core/i18n/textCatalogue";
import { WindowStatus } from "../../shared/WindowStatus";
import { Button } from "../../ui/Button";
import { Card } from "../../ui/Card";
import { useDroppedImages } from "./droppedImages";

export default function OcrResultPage() {
  const t = useT();
  const dropped = useDroppedImages();
  return (
    <div className="box-border h-full overflow-auto bg-page px-7 py-6" data-page="ocr">
      <h1 className="m-0 mb-1 text-xl font-semibold">{t("ocr.title")}</h1>
      <p className="m-0 mb-5 text-muted">{t("ocr.lead")}</p>
      <div className="grid max-w-[880px] grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-4">
        <Card
          label={t("ocr.dropped.title")}
          title={t("ocr.dropped.title")}
          className="col-span-full"
          aside={
            <Button variant="secondary" data-action="ocr-open-images" onClick={dropped.pick}>
              {t("ocr.dropped.open")}
            </Button>
          }
        >
          {dropped.images.length === 0 && <p className="m-0 text-muted">{t("ocr.dropped.hint")}</p>}
          {dropped.rejectedCount > 0 && (
            <p className="m-0 mb-2 text-muted" data-field="ocr-dropped-rejected">
              {t(dropped.rejectedCount === 1 ? "ocr.dropped.rejectedOne" : "ocr.dropped.rejected", {
                count: dropped.rejectedCount,
              })}
            </p>
          )}
          {dropped.images.length > 0 && (
            <ul className="m-0 flex list-none flex-wrap gap-2 p-0" data-field="ocr-dropped-images">
              {dropped.images.map((image, index) => (
                <li
                  key={image.handle.leaseId}
                  data-asset-id={image.handle.assetId}
                  data-lease-id={image.handle.leaseId}
                  className="flex h-20 w-20 items-center justify-center overflow-hidden rounded-md border border-line bg-page"
                >
                  {image.url && (
                    <img
                      src={image.url}
                      alt={t("ocr.dropped.image", { index: index + 1 })}
                      className="h-full w-full object-contain"
                    />
                  )}
                </li>
              ))}
            </ul>
          )}
        </Card>
        <WindowStatus />
      </div>
    </div>
  );
}
