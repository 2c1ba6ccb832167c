// Feature modules send usage events through here; without consent (or
// before observability started) nothing happens.
import { getObservability } from "./observability";

export function trackAnalyticsEvent(event: string, props: Record<string, unknown>): void {
  const observability = getObservability();
  if (!observability?.consent.enabled) return;
  observability.analytics.track(event, props);
}
