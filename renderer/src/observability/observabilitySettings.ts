// Build settings of crash reporting and analytics. Empty means "not set up
// in this build": that destination stays off whatever the consent says.
// A build names them with VITE_VELQUIST_* variables (the tests point them
// at a loopback stand-in).
export interface ObservabilitySettings {
  readonly crashReportDsn: string;
  readonly ga4MeasurementId: string;
  readonly ga4CollectEndpoint: string;
  readonly postHogToken: string;
  readonly postHogHost: string;
  readonly appEnv: "development" | "test" | "staging" | "production";
}

const env = (import.meta as unknown as { env?: Record<string, string | undefined> }).env ?? {};

function appEnvOf(value: string | undefined): ObservabilitySettings["appEnv"] {
  const text = value ?? "production";
  if (text === "development" || text === "test" || text === "staging" || text === "production") return text;
  throw new Error("Desktop analytics environment build define is missing or invalid");
}

export const observabilitySettings: ObservabilitySettings = {
  crashReportDsn: env.VITE_VELQUIST_CRASH_REPORT_DSN ?? "",
  ga4MeasurementId: env.VITE_VELQUIST_GA4_MEASUREMENT_ID ?? "",
  ga4CollectEndpoint: env.VITE_VELQUIST_GA4_COLLECT_ENDPOINT ?? "https://www.google-analytics.com/g/collect",
  postHogToken: env.VITE_VELQUIST_POSTHOG_TOKEN ?? "",
  postHogHost: env.VITE_VELQUIST_POSTHOG_HOST ?? "https://us.i.posthog.com",
  appEnv: appEnvOf(env.VITE_VELQUIST_APP_ENV),
};
