// Start-up failure surface and stable-shell initialiser. Classic script: it
// runs before any module, both from the webview initialisation script and from
// the page head, so a second run must change nothing.
(function () {
  "use strict";
  if (window.__VELQUIST_STARTUP_FAILURE_BOOTSTRAP__) return;
  Object.defineProperty(window, "__VELQUIST_STARTUP_FAILURE_BOOTSTRAP__", { value: true });
  if (window.__preMount === undefined) window.__preMount = true;

  function initializeStableWindowShell() {
    var root = document.documentElement;
    var profile = window.__VELQUIST_WINDOW_CHROME__;
    if (profile && profile.nativeMaterialSurface && profile.kind !== "none") {
      root.setAttribute("data-native-window-surface", "material");
    } else {
      root.removeAttribute("data-native-window-surface");
    }
    var header = document.getElementById("window-chrome-root");
    if (!profile || !header || profile.kind === "none") return;
    root.setAttribute("data-window-chrome-kind", profile.kind);
    root.style.setProperty("--app-title-bar-height", profile.heightPx + "px");
    var overlay = document.getElementById("application-overlay-root");
    if (overlay) overlay.setAttribute("data-ui-portal-root", "");
    header.hidden = false;
  }
  window.__initializeStableWindowShell = initializeStableWindowShell;
  document.addEventListener("DOMContentLoaded", initializeStableWindowShell);

  function showStartupFatal(stage, cause) {
    var text = cause instanceof Error ? cause.stack || cause.message : String(cause);
    var render = function () {
      var shell = document.getElementById("stable-window-shell");
      if (shell) shell.setAttribute("data-window-surface", "failure");
      var screen = document.getElementById("startup-failure-screen");
      if (!screen) {
        screen = document.createElement("section");
        screen.id = "startup-failure-screen";
        screen.setAttribute("role", "alert");
        screen.style.cssText = "font:14px system-ui,sans-serif;padding:24px;color:#0f172a";
        (document.getElementById("window-content-root") || document.body).appendChild(screen);
      }
      screen.textContent = "";
      var title = document.createElement("h1");
      title.style.fontSize = "18px";
      title.textContent = "Vel Quist could not start";
      var detail = document.createElement("pre");
      detail.style.whiteSpace = "pre-wrap";
      detail.textContent = "stage=" + stage + "\n" + text;
      screen.appendChild(title);
      screen.appendChild(detail);
    };
    if (document.body) render(); else document.addEventListener("DOMContentLoaded", render);
  }
  Object.defineProperty(window, "__showStartupFatal", {
    value: showStartupFatal, configurable: false, enumerable: false, writable: false
  });
})();
