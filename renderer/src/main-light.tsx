import { bootPage } from "./boot";

try {
  bootPage("light");
} catch (error) {
  window.__showStartupFatal?.("renderer_entry", error);
  console.error("[light-window.bootstrap.failed]", error);
  throw error;
}
