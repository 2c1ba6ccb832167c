// Feature modules send usage events through here; without consent (or
// before observability started) nothing happens. Other windows reach the
// main window's tracker through the bus command "analytics.track".
import type { BusCommandDefinition } from "../core/bus/commandBus";
import { getObservability } from "./observability";

export function trackAnalyticsEvent(event: string, props: Record<string, unknown>): void {
  const observability = getObservability();
  if (!observability?.consent.enabled) return;
  observability.analytics.track(event, props);
}

// A main-window screen the person turned to, as the usage screen views count it.
export function trackScreenView(screen: string, source: string): void {
  const observability = getObservability();
  if (!observability?.consent.enabled) return;
  observability.analytics.screenView(screen, { surface: "main" }, source);
}

// Every window that raises usage events: the secondary pages and the light windows.
const analyticsSenders = ["translation", "capsule", "ocr", "region-translation-toolbar"] as const;

export function analyticsBusCommands(): BusCommandDefinition[] {
  return [
    {
      id: "analytics.track",
      senders: analyticsSenders,
      descriptionKey: "commands.analytics.track",
      run: (args) => {
        const given = typeof args === "object" && args !== null ? (args as Record<string, unknown>) : {};
        if (typeof given.event !== "string" || given.event === "") throw new Error("event must be a non-empty text");
        const props =
          typeof given.props === "object" && given.props !== null && !Array.isArray(given.props)
            ? (given.props as Record<string, unknown>)
            : {};
        trackAnalyticsEvent(given.event, props);
        return null;
      },
    },
  ];
}
