// A stored capture's picture, small, read from the history when shown.
import { useEffect, useState } from "react";
import { useT } from "../../core/i18n/textCatalogue";
import { readHistoryArtifactBytes } from "../../history/historyArtifactFiles";

export function CaptureThumbnail({ imagePath }: { imagePath: string }) {
  const t = useT();
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    let made: string | null = null;
    void readHistoryArtifactBytes(imagePath).then(
      (bytes) => {
        if (!live) return;
        made = URL.createObjectURL(new Blob([bytes]));
        setUrl(made);
      },
      // A picture gone from the history leaves its row without one.
      () => undefined,
    );
    return () => {
      live = false;
      if (made) URL.revokeObjectURL(made);
    };
  }, [imagePath]);
  return (
    <div className="flex h-12 w-20 shrink-0 items-center justify-center overflow-hidden rounded border border-line bg-page">
      {url && (
        <img
          src={url}
          alt={t("history.ocr.image")}
          data-field="ocr-capture-image"
          className="h-full w-full object-contain"
        />
      )}
    </div>
  );
}
