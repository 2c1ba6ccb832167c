import { settingsStore } from "../../core/stores";
import { StorageStatus } from "./StorageStatus";

// The settings the window has read; editing joins with the settings pages.
export default function SettingsView() {
  const entries = settingsStore.entries();
  return (
    <>
      <h1>Settings</h1>
      <p className="vq-lead">Settings are kept in this computer’s local data.</p>
      <div className="vq-grid">
        <StorageStatus />
        <section className="vq-card" aria-label="Stored settings">
          <div className="vq-card-head">
            <h2>Stored settings</h2>
          </div>
          {entries.length === 0 ? (
            <p className="vq-lead" style={{ margin: 0 }}>
              No setting has been changed yet.
            </p>
          ) : (
            <dl className="vq-facts">
              {entries.map(([key, value]) => (
                <div key={key}>
                  <dt>{key}</dt>
                  <dd>{JSON.stringify(value)}</dd>
                </div>
              ))}
            </dl>
          )}
        </section>
      </div>
    </>
  );
}
