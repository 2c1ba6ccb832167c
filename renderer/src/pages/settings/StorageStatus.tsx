import { isDbInitialized } from "../../core/db";
import {
  isCapabilityInstanceStoreHealthy,
  isCredentialStoreInitialized,
  isInstanceStoreHealthy,
  isLocalStoreInitialized,
  isStoreInitialized,
} from "../../core/stores";

// Which of the window's stores are open.
export function StorageStatus() {
  const rows: Array<[string, string, boolean]> = [
    ["settings", "Settings", isStoreInitialized()],
    ["local", "Local", isLocalStoreInitialized()],
    ["instances", "Instances", isInstanceStoreHealthy()],
    ["capabilityInstances", "Capabilities", isCapabilityInstanceStoreHealthy()],
    ["credentials", "Credentials", isCredentialStoreInitialized()],
    ["sqlite", "Database", isDbInitialized()],
  ];
  return (
    <section className="vq-card" aria-label="Storage">
      <div className="vq-card-head">
        <h2>Storage</h2>
      </div>
      <dl className="vq-facts">
        {rows.map(([field, label, open]) => (
          <div key={field}>
            <dt>{label}</dt>
            <dd data-store={field}>
              <span className="vq-badge" data-state={open ? "open" : "failed"}>
                <span className="vq-dot" aria-hidden="true" />
                {open ? "open" : "closed"}
              </span>
            </dd>
          </div>
        ))}
      </dl>
    </section>
  );
}
