import { WindowStatus } from "../../shared/WindowStatus";
import { StorageStatus } from "../settings/StorageStatus";

export default function OverviewSection() {
  return (
    <>
      <h1>Overview</h1>
      <p className="vq-lead">Vel Quist is running. This window shows how its parts came up.</p>
      <div className="vq-grid">
        <WindowStatus />
        <StorageStatus />
      </div>
    </>
  );
}
