import { bootPage } from "./boot";

try {
  bootPage("index");
} catch (error) {
  window.__showStartupFatal?.("renderer_entry", error);
  console.error("[bootstrap:entry] failed", error);
}
