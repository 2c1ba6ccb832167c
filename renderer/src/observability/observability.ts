// The page's observability: consent from the native side, the crash-report
// client and the analytics behind it. Nothing of either SDK is fetched,
// and no request leaves the page, while consent is off.
import { invoke, invokePlugin, listen } from "../core/bridge";
import { log } from "../core/log";
import { currentUiLanguage } from "../core/i18n/textCatalogue";
import { localStore } from "../core/stores";
import { Analytics, safeStorage } from "./analytics";
import { AnalyticsClient } from "./analyticsClient";
import { ga4Destination, postHogDestination } from "./analyticsDestinations";
import { ConsentSnapshot } from "./consent";
import { CrashReporting } from "./crashReporting";
import { observabilitySettings } from "./observabilitySettings";
import { loadSentryClient } from "./sentryClient";

async function appVersion(): Promise<string> {
  const version = await invokePlugin<unknown>("plugin:app|version");
  return typeof version === "string" && version !== "" ? version : "unknown";
}

const pad = (n: number) => String(n).padStart(2, "0");
const localDate = (date = new Date()) => `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;

export interface Observability {
  consent: ConsentSnapshot;
  crash: CrashReporting;
  analytics: Analytics;
}

let installed: Observability | undefined;

export const getObservability = () => installed;

export async function initializeObservability(): Promise<Observability> {
  if (installed) return installed;
  const consent = new ConsentSnapshot({
    read: () => invoke<boolean>("getObservabilityConsent"),
    write: (enabled) => invoke<void>("setObservabilityConsent", { enabled }),
    onChanged: async (handler) => {
      const stop = await listen<boolean>("observability-consent-changed", (event) => handler(event.payload === true));
      return () => void stop();
    },
  });
  const crash = new CrashReporting(loadSentryClient, observabilitySettings.crashReportDsn, appVersion, (line, error) =>
    log.degraded(line, error),
  );
  const settings = observabilitySettings;
  const storage = safeStorage(typeof localStorage === "undefined" ? undefined : localStorage);
  let versionText = "unknown";
  const context = () => {
    const track = String(localStore.get("local.updater.track") ?? "stable");
    return {
      app_version: versionText,
      app_env: settings.appEnv,
      platform: "win32",
      product_surface: "desktop",
      distribution_channel: "direct",
      updater_track: track,
      release_channel: `direct/${track}`,
    };
  };
  const destinations = [
    ga4Destination({
      measurementId: settings.ga4MeasurementId,
      endpoint: settings.ga4CollectEndpoint,
      storage,
      post: (url) => fetch(url, { method: "POST", keepalive: true, credentials: "omit" }),
      step: (line) => log.step(line),
    }),
    postHogDestination({ token: settings.postHogToken, host: settings.postHogHost }),
  ];
  const client = new AnalyticsClient(destinations, context, (line) => log.step(line));
  const analytics = new Analytics({
    client,
    consent: () => consent.enabled,
    appVersion: async () => (versionText = await appVersion()),
    readCheckpoint: () => localStore.get("local.updater.lastSeenVersion"),
    writeCheckpoint: (version) => localStore.set("local.updater.lastSeenVersion", version),
    storage,
    locale: () => currentUiLanguage(),
    today: () => localDate(),
    origin: window.location.origin,
    every: (run, ms) => {
      const timer = setInterval(run, ms);
      return () => clearInterval(timer);
    },
    lifecycle: (line) => log.lifecycle(line),
  });
  consent.subscribe((enabled) => {
    void crash.apply(enabled);
    void analytics
      .consentChanged(enabled)
      .catch((error: unknown) => log.degraded("[analytics] consent transition failed", error));
  });
  installed = { consent, crash, analytics };
  await consent.initialize();
  if (consent.enabled) void crash.apply(true);
  return installed;
}

// After the main window's first mount.
export async function initAnalytics(): Promise<void> {
  const observability = await initializeObservability();
  await observability.analytics.start();
}
