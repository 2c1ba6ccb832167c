import { useT } from "../../core/i18n/textCatalogue";
import { WindowStatus } from "../../shared/WindowStatus";
import { PageHeading } from "../../ui/Card";
import { StorageStatus } from "../settings/StorageStatus";

export default function OverviewSection() {
  const t = useT();
  return (
    <>
      <PageHeading title={t("overview.title")} lead={t("overview.lead")} />
      <div className="grid max-w-[880px] grid-cols-[repeat(auto-fill,minmax(280px,1fr))] gap-4">
        <WindowStatus />
        <StorageStatus />
      </div>
    </>
  );
}
