import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installGlobalPageBehaviour } from "./core/page_behaviour";
import { createReadinessCoordinator } from "./core/readiness";
import { resolveRoute } from "./core/route";

// Shared by both page entries: route, readiness, first render.
export function bootPage(page: "index" | "light"): void {
  installGlobalPageBehaviour();
  const route = resolveRoute(page, window.location.pathname, window.location.search);
  const readiness = createReadinessCoordinator(
    route.windowFlag,
    {
      notificationTitle: "Vel Quist is running",
      notificationBody: "Vel Quist keeps running in the notification area.",
    },
    (line, error) => console.warn(line, error),
  );
  const container = document.getElementById("root");
  if (!container) throw new Error("the page has no #root element");
  createRoot(container).render(
    <StrictMode>
      <App route={route} readiness={readiness} />
    </StrictMode>,
  );
}
