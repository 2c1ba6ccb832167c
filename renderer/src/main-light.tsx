import { log } from "./core/log";
import { loadModule } from "./core/moduleLoader";

loadModule("light-window-entry", () => import("./app/lightWindowEntry"))
  .then(({ startLightWindow }) => startLightWindow())
  .catch((error: unknown) => {
    window.__showPreMountFailure?.("renderer_entry", error);
    log.terminalFailure("[light-window.bootstrap.failed]", error);
    throw error;
  });
