// Loaded lazily, only after consent: the crash-report SDK stays out of every
// chunk a page loads at start.
import type { LoadCrashClient } from "./crashReporting";

export const loadSentryClient: LoadCrashClient = async ({ dsn, release, beforeSend }) => {
  const Sentry = await import("@sentry/browser");
  const client = new Sentry.BrowserClient({
    dsn,
    environment: "production",
    release,
    sendClientReports: false,
    // No personal data: the scrubber removes what the default set would add.
    transport: Sentry.makeFetchTransport,
    stackParser: Sentry.defaultStackParser,
    integrations: Sentry.getDefaultIntegrations({}).filter((integration) => integration.name !== "BrowserSession"),
    beforeSend: (event) => beforeSend(event as unknown as Record<string, unknown>) as unknown as typeof event | null,
  });
  Sentry.getCurrentScope().setClient(client);
  client.init();
  return {
    close: (timeoutMs) => Promise.resolve(client.close(timeoutMs)),
  };
};
