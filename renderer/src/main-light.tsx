import { log } from "./core/log";
import { loadModule } from "./core/module_loader";

loadModule("light-window-entry", () => import("./app/light_window_entry"))
  .then(({ startLightWindow }) => startLightWindow())
  .catch((error: unknown) => {
    window.__showPreMountFailure?.("renderer_entry", error);
    log.terminalFailure("[light-window.bootstrap.failed]", error);
    throw error;
  });
