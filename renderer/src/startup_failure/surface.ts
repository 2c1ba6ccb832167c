// The start-up failure surface: the failure screens and the early error
// listeners, installed before any page module runs. Self-contained: it
// reaches the native side only through the shell's IPC bridge.
import { summarizeCause } from "./causeSummary";
import { copyForLocale, resolveStartupFailureLocale, type CopyKey, type StartupFailureCopy } from "./copy";
import { createLogFacade } from "../core/logFacade";

export interface StartupFatalRequest {
  diagnostics: string;
  recoveryGuidance: "logs" | "update";
  // The store file that no longer reads ("settings.json"), when that is the cause.
  brokenFile?: string;
  retry(): Promise<{ ok: true } | { ok: false; diagnostics: string }>;
}

interface ChromeProfile {
  kind?: string;
  heightPx?: number;
  nativeMaterialSurface?: boolean;
}

interface SurfaceWindow {
  __VELQUIST_STARTUP_FAILURE__?: { copy: StartupFailureCopy; locale: string };
  __VELQUIST_WINDOW_CHROME__?: ChromeProfile;
  __VELQUIST_RENDERER_IDENTITY__?: Promise<{ navigationGeneration: number }>;
  __VELQUIST_INTERNALS__?: { invoke(cmd: string, args?: unknown): Promise<unknown> };
  __showStartupFatal?: (request: StartupFatalRequest) => Promise<void>;
  __showPreMountFailure?: (stage: string, cause: unknown) => void;
  __initializeStableWindowShell?: () => void;
  __preMount?: boolean;
}

// The maker's website; the support link adds "/support?source=desktop-crash".
const websiteOrigin = "https://velquist.app";
export const supportLink = `${websiteOrigin}/support?source=desktop-crash`;
const copySucceededMs = 2000;

function deepFreeze<T>(value: T): T {
  if (value && typeof value === "object") {
    for (const inner of Object.values(value)) deepFreeze(inner);
    Object.freeze(value);
  }
  return value;
}

export function installStartupFailureSurface(win: Window & SurfaceWindow = window as Window & SurfaceWindow): void {
  if (!Object.prototype.hasOwnProperty.call(win, "__VELQUIST_STARTUP_FAILURE__")) {
    const locale = resolveStartupFailureLocale(win.navigator.language, win.navigator.languages);
    Object.defineProperty(win, "__VELQUIST_STARTUP_FAILURE__", {
      configurable: false,
      enumerable: false,
      writable: false,
      value: deepFreeze({ copy: { ...copyForLocale(locale) }, locale }),
    });
  }
  if (typeof win.__showStartupFatal === "function") return;
  win.__preMount = true;

  const doc = win.document;
  const { copy, locale } = win.__VELQUIST_STARTUP_FAILURE__!;
  const text = (key: CopyKey, params: Readonly<Record<string, string>> = {}) =>
    copy[key].replace(/\{(\w+)\}/g, (whole, name: string) => params[name] ?? whole);
  const log = createLogFacade();

  function invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
    const bridge = win.__VELQUIST_INTERNALS__;
    if (!bridge || typeof bridge.invoke !== "function") {
      return Promise.reject(new Error("the shell's IPC bridge is unavailable"));
    }
    try {
      return bridge.invoke(cmd, args ?? {});
    } catch (error) {
      return Promise.reject(error);
    }
  }

  function chrome(): ChromeProfile | undefined {
    const profile = win.__VELQUIST_WINDOW_CHROME__;
    return profile && typeof profile === "object" ? profile : undefined;
  }

  // --- stable window shell ---
  function initializeStableWindowShell(): void {
    const root = doc.documentElement;
    const profile = chrome();
    if (profile?.nativeMaterialSurface && profile.kind !== "none") {
      root.setAttribute("data-native-window-surface", "material");
    } else {
      root.removeAttribute("data-native-window-surface");
    }
    const header = doc.getElementById("window-chrome-root");
    if (!profile || !header || !profile.kind || profile.kind === "none") return;
    root.setAttribute("data-window-chrome-kind", profile.kind);
    root.style.setProperty("--app-title-bar-height", `${Number(profile.heightPx) || 0}px`);
    doc.getElementById("application-overlay-root")?.setAttribute("data-ui-portal-root", "");
    header.hidden = false;
  }
  win.__initializeStableWindowShell = initializeStableWindowShell;
  doc.addEventListener("DOMContentLoaded", () => initializeStableWindowShell(), { once: true });

  // --- screens ---
  let shown = false;
  let currentDiagnostics = "";

  function element<K extends keyof HTMLElementTagNameMap>(
    tag: K,
    style: string,
    attributes: Record<string, string> = {},
    children: Array<Node | string> = [],
  ): HTMLElementTagNameMap[K] {
    const node = doc.createElement(tag);
    if (style) node.setAttribute("style", style);
    for (const [name, value] of Object.entries(attributes)) node.setAttribute(name, value);
    for (const child of children) node.append(child);
    return node;
  }

  // The settings may be what cannot be read: the screen follows the system's light or dark.
  const dark = typeof win.matchMedia === "function" && win.matchMedia("(prefers-color-scheme: dark)").matches;
  const palette = dark
    ? {
        page: "#0f172a",
        ink: "#e2e8f0",
        body: "#cbd5e1",
        muted: "#94a3b8",
        box: "#1e293b",
        line: "#334155",
        button: "#1e293b",
        buttonLine: "#475569",
        badge: "#450a0a",
        badgeInk: "#fca5a5",
      }
    : {
        page: "#f8fafc",
        ink: "#0f172a",
        body: "#334155",
        muted: "#475569",
        box: "#f1f5f9",
        line: "#e2e8f0",
        button: "#fff",
        buttonLine: "#cbd5e1",
        badge: "#fee2e2",
        badgeInk: "#b91c1c",
      };
  const buttonBase =
    "font:inherit;border-radius:8px;cursor:pointer;transition:background .15s;border:1px solid transparent;";
  const buttonStyles = {
    primary: `${buttonBase}padding:9px 18px;font-size:14px;font-weight:600;background:#2563eb;color:#fff;`,
    secondary: `${buttonBase}padding:9px 18px;font-size:14px;background:${palette.button};color:${palette.ink};border-color:${palette.buttonLine};`,
    small: `${buttonBase}padding:5px 12px;font-size:12px;background:${palette.button};color:${palette.ink};border-color:${palette.buttonLine};`,
  };

  function actionButton(
    label: string,
    busyLabel: string,
    kind: keyof typeof buttonStyles,
    run: () => Promise<void>,
  ): HTMLButtonElement {
    const button = element("button", buttonStyles[kind], { type: "button" }, [label]);
    button.addEventListener("click", () => {
      if (button.disabled) return;
      button.disabled = true;
      button.setAttribute("aria-busy", "true");
      button.textContent = busyLabel;
      void run().finally(() => {
        button.disabled = false;
        button.removeAttribute("aria-busy");
        button.textContent = label;
      });
    });
    return button;
  }

  interface Screen {
    root: HTMLElement;
    status: HTMLElement;
    diagnosticsBox: HTMLElement;
    primaryRow: HTMLElement;
    diagnosticActions: HTMLElement;
    copyButton?: { reset(): void; refresh(): void };
  }

  function buildScreen(title: string, message: string | undefined, marker: string): Screen {
    const badge = element(
      "div",
      "width:44px;height:44px;border-radius:12px;display:flex;align-items:center;justify-content:center;" +
        `font-size:22px;font-weight:700;background:${palette.badge};color:${palette.badgeInk};`,
      { "aria-hidden": "true" },
      ["!"],
    );
    const heading = element("h1", "margin:16px 0 8px;font-size:20px;line-height:1.3;font-weight:650;", {}, [title]);
    const primaryRow = element("div", "display:flex;flex-wrap:wrap;gap:8px;margin-top:20px;");
    const status = element("p", `min-height:20px;margin:12px 0 0;font-size:13px;color:${palette.muted};`, {
      role: "status",
    });
    const diagnosticsBox = element(
      "pre",
      "margin:0;padding:12px 44px 12px 12px;max-height:min(30vh,220px);overflow:auto;white-space:pre-wrap;" +
        "word-break:break-word;font:12px/1.5 ui-monospace,SFMono-Regular,Consolas,monospace;" +
        `background:${palette.box};border:1px solid ${palette.line};border-radius:8px;color:${palette.body};`,
      { "data-startup-diagnostics": "" },
    );
    const boxFrame = element("div", "position:relative;margin-top:8px;", { "data-diagnostics-frame": "" }, [
      diagnosticsBox,
    ]);
    const diagnosticActions = element("div", "display:flex;justify-content:flex-end;gap:8px;margin-top:8px;");
    const details = element("details", "margin-top:16px;font-size:13px;", { open: "" }, [
      element("summary", `cursor:pointer;color:${palette.body};font-weight:600;`, {}, [
        text("common.diagnosticInformation"),
      ]),
      boxFrame,
      diagnosticActions,
    ]);
    const section = element("section", "width:100%;max-width:32rem;", {}, [
      badge,
      heading,
      ...(message
        ? [element("p", `margin:0;font-size:14px;line-height:1.5;color:${palette.body};`, {}, [message])]
        : []),
      primaryRow,
      status,
      details,
    ]);
    const root = element(
      "main",
      "position:absolute;inset:0;display:flex;align-items:center;justify-content:center;padding:32px;" +
        `box-sizing:border-box;overflow:auto;background:${palette.page};color:${palette.ink};` +
        "font:14px system-ui,-apple-system,'Segoe UI',sans-serif;pointer-events:auto;",
      { role: "alert", "aria-live": "assertive", lang: locale, [marker]: "" },
      [section],
    );
    return { root, status, diagnosticsBox, primaryRow, diagnosticActions };
  }

  function setDiagnostics(screen: Screen, diagnostics: string): void {
    currentDiagnostics = diagnostics;
    screen.diagnosticsBox.textContent = diagnostics;
    screen.diagnosticsBox.hidden = diagnostics === "";
    screen.copyButton?.refresh();
  }

  const icons = {
    idle: '<rect x="9" y="9" width="11" height="11" rx="2"/><path d="M5 15V5a2 2 0 0 1 2-2h8"/>',
    pending:
      '<path d="M21 12a9 9 0 1 1-6.2-8.6"><animateTransform attributeName="transform" type="rotate" from="0 12 12" to="360 12 12" dur="0.8s" repeatCount="indefinite"/></path>',
    success: '<path d="M20 6 9 17l-5-5"/>',
    error: '<path d="M12 8v5"/><path d="M12 16.5v.5"/><circle cx="12" cy="12" r="9"/>',
  } as const;

  function addCopyButton(screen: Screen): void {
    type State = keyof typeof icons;
    const labels: Record<State, CopyKey> = {
      idle: "common.copy",
      pending: "common.copying",
      success: "common.copied",
      error: "common.copyFailed",
    };
    let state: State = "idle";
    let sequence = 0;
    let resetTimer: ReturnType<typeof setTimeout> | undefined;
    const button = element(
      "button",
      "position:absolute;top:6px;right:6px;width:30px;height:30px;display:flex;align-items:center;" +
        `justify-content:center;border-radius:6px;border:1px solid ${palette.buttonLine};background:${palette.button};color:${palette.body};cursor:pointer;`,
      { type: "button", "data-copy-diagnostics": "" },
    );
    function render(): void {
      const label = text(labels[state]);
      button.setAttribute("aria-label", label);
      button.title = label;
      button.dataset.state = state;
      button.disabled = currentDiagnostics === "" || state === "pending";
      button.innerHTML =
        `<svg width="16" height="16" viewBox="0 0 24 24" fill="none" stroke="currentColor" stroke-width="2" ` +
        `stroke-linecap="round" stroke-linejoin="round" aria-hidden="true">${icons[state]}</svg>`;
    }
    function setState(next: State): void {
      state = next;
      render();
    }
    button.addEventListener("click", () => {
      if (state === "pending" || currentDiagnostics === "") return;
      const mine = ++sequence;
      if (resetTimer !== undefined) clearTimeout(resetTimer);
      setState("pending");
      void copyText(currentDiagnostics).then(
        () => {
          if (mine !== sequence) return;
          setState("success");
          resetTimer = setTimeout(() => mine === sequence && setState("idle"), copySucceededMs);
        },
        () => mine === sequence && setState("error"),
      );
    });
    screen.diagnosticsBox.parentElement!.append(button);
    screen.copyButton = {
      reset() {
        sequence += 1;
        if (resetTimer !== undefined) clearTimeout(resetTimer);
        setState("idle");
      },
      refresh: render,
    };
    render();
  }

  async function copyText(value: string): Promise<void> {
    try {
      if (win.navigator.clipboard?.writeText) {
        await win.navigator.clipboard.writeText(value);
        return;
      }
    } catch {
      // Falls back to the document's copy command.
    }
    const area = element("textarea", "position:fixed;top:-1000px;left:-1000px;opacity:0;", { readonly: "" });
    area.value = value;
    doc.body.append(area);
    area.select();
    let copied = false;
    try {
      copied = doc.execCommand("copy");
    } finally {
      area.remove();
    }
    if (!copied) throw new Error("Diagnostics could not be copied");
  }

  // A screen's button whose failure is logged and told in the status line.
  function screenAction(
    screen: Screen,
    labelKey: CopyKey,
    busyKey: CopyKey,
    kind: keyof typeof buttonStyles,
    failureLine: string,
    failedKey: CopyKey,
    run: () => Promise<unknown>,
  ): HTMLButtonElement {
    return actionButton(text(labelKey), text(busyKey), kind, async () => {
      try {
        await run();
      } catch (error) {
        log.degraded(failureLine, error);
        screen.status.textContent = text(failedKey);
      }
    });
  }

  function quitButton(screen: Screen): HTMLButtonElement {
    return screenAction(
      screen,
      "common.quit",
      "common.quitting",
      "secondary",
      "[startup-surface] quit failed",
      "common.quitFailed",
      () => invoke("quit_app"),
    );
  }

  function addOpenLogs(screen: Screen): void {
    screen.diagnosticActions.append(
      screenAction(
        screen,
        "common.openLogs",
        "common.openingLogs",
        "small",
        "[startup-surface] open log failed",
        "common.openLogsFailed",
        async () => {
          const path = await invoke("get_latest_log_file");
          await invoke("plugin:opener|reveal_item_in_dir", { paths: [path] });
          screen.status.textContent = text("common.openLogsOpened");
        },
      ),
    );
  }

  function setFailureSurfaceState(): void {
    doc.getElementById("stable-window-shell")?.setAttribute("data-window-surface", "failure");
    const header = doc.getElementById("window-chrome-root");
    const inner = doc.getElementById("window-chrome-react-root");
    if (
      header &&
      !header.hidden &&
      !header.querySelector("[data-startup-failure-chrome-title]") &&
      inner &&
      inner.childElementCount === 0
    ) {
      const material = doc.documentElement.getAttribute("data-native-window-surface") === "material";
      header.append(
        element(
          "span",
          `position:absolute;inset:0 auto 0 0;display:flex;align-items:center;padding-left:${material ? 68 : 12}px;` +
            "pointer-events:none;",
          { "data-startup-failure-chrome-title": "" },
          [doc.title],
        ),
      );
    }
  }

  function clearFailureSurfaceState(): void {
    doc.getElementById("stable-window-shell")?.removeAttribute("data-window-surface");
    doc.querySelector("[data-startup-failure-chrome-title]")?.remove();
  }

  // After a failed retry: the new diagnostics, main window only.
  function reportMainFailure(diagnostics: string): void {
    if (chrome()?.kind !== "main") return;
    void invoke("application_action_startup_failed", { cause: diagnostics }).catch((error) =>
      log.degraded("[startup-surface] native failure report failed", error),
    );
  }

  function mount(screen: Screen, diagnostics: string): void {
    const place = () => {
      const host =
        doc.getElementById("application-overlay-root") ??
        doc.getElementById("root") ??
        doc.getElementById("window-content-root");
      if (!host) return;
      setFailureSurfaceState();
      host.replaceChildren(screen.root);
      const profile = chrome();
      if (profile && profile.kind && profile.kind !== "none") {
        const identity = win.__VELQUIST_RENDERER_IDENTITY__;
        void Promise.resolve(identity)
          .then((value) => {
            if (!value) throw new Error("Renderer navigation identity was not captured at document initialization.");
            return invoke("report_window_interactive_ready", { navigationGeneration: value.navigationGeneration });
          })
          .catch((error) =>
            log.degraded("[window.bootstrap_interaction] pre-mount error surface ready report failed", error),
          );
      }
      if (profile?.kind === "main") {
        void invoke("application_action_startup_failed", { cause: diagnostics })
          .catch((error) => log.degraded("[startup-surface] native failure report failed", error))
          .then(() => invoke("show_main_window", { intent: "startup" }))
          .catch((error) => log.degraded("[startup-surface] main-window failure reveal failed", error));
      }
    };
    if (doc.body) place();
    else doc.addEventListener("DOMContentLoaded", place, { once: true });
  }

  function showPreMountFailure(stage: string, cause: unknown): void {
    if (shown) return;
    shown = true;
    log.terminalFailure(`[pre-mount-failure] stage=${stage}`, cause);
    const summary = summarizeCause(cause);
    const diagnostics = `${summary ?? text("preMount.noSpecificDetails")}\nstage=${stage}`;
    const screen = buildScreen(text("preMount.title"), undefined, "data-pre-mount-fatal");
    screen.primaryRow.append(
      screenAction(
        screen,
        "preMount.relaunch",
        "preMount.relaunching",
        "primary",
        "[startup-surface] relaunch failed",
        "preMount.relaunchFailed",
        () => invoke("restart_app"),
      ),
      quitButton(screen),
      screenAction(
        screen,
        "common.feedback",
        "common.feedbackOpening",
        "secondary",
        "[startup-surface] feedback open failed",
        "common.feedbackFailed",
        () => invoke("plugin:opener|open_url", { url: supportLink }),
      ),
    );
    addCopyButton(screen);
    setDiagnostics(screen, diagnostics);
    addOpenLogs(screen);
    mount(screen, diagnostics);
  }

  function showStartupFatal(request: StartupFatalRequest): Promise<void> {
    shown = true;
    return new Promise<void>((resolve) => {
      const broken = request.brokenFile;
      const screen = buildScreen(
        text("storage.title"),
        broken ? text("storage.brokenMessage", { file: broken }) : text("storage.message"),
        "data-startup-fatal",
      );
      // Where the damaged file is now: in its place, or the copy once set aside.
      let keptAt: string | undefined;
      const retryFailedText = () =>
        text(request.recoveryGuidance === "update" ? "storage.retryFailedUpdate" : "storage.retryFailedLogs");
      const retry = element("button", buttonStyles.primary, { type: "button", "data-startup-retry": "" }, [
        text("storage.retry"),
      ]);
      // One more start; `before` is what the status said first (the copy
      // set aside), kept in front of a failure's words.
      const tryAgain = async (before = ""): Promise<void> => {
        if (retry.disabled) return;
        retry.disabled = true;
        retry.textContent = text("storage.retrying");
        screen.status.textContent = before;
        const failed = () =>
          (screen.status.textContent = before ? `${before} ${retryFailedText()}` : retryFailedText());
        try {
          const outcome = await request.retry();
          if (outcome.ok) {
            clearFailureSurfaceState();
            screen.root.remove();
            shown = false;
            resolve();
            return;
          }
          if (outcome.diagnostics !== currentDiagnostics) screen.copyButton?.reset();
          reportMainFailure(outcome.diagnostics);
          setDiagnostics(screen, outcome.diagnostics);
          failed();
        } catch (error) {
          log.degraded("[startup-surface] retry failed", error);
          failed();
        } finally {
          retry.disabled = false;
          retry.textContent = text("storage.retry");
        }
      };
      retry.addEventListener("click", () => void tryAgain());
      if (broken) {
        const setAside = screenAction(
          screen,
          "storage.setAside",
          "storage.settingAside",
          "primary",
          "[startup-surface] set aside failed",
          "storage.setAsideFailed",
          async () => {
            keptAt = String(await invoke("set_aside_client_store_file", { fileName: broken }));
            setAside.remove();
            retry.style.cssText = buttonStyles.primary;
            // The button's words are its promise: the start with defaults follows at once.
            void tryAgain(text("storage.setAsideDone", { path: keptAt }));
          },
        );
        setAside.setAttribute("data-startup-set-aside", "");
        retry.style.cssText = buttonStyles.secondary;
        const openFolder = screenAction(
          screen,
          "storage.openFolder",
          "storage.openingFolder",
          "secondary",
          "[startup-surface] open data folder failed",
          "storage.openFolderFailed",
          async () => {
            const path = keptAt ?? String(await invoke("get_client_store_file_path", { fileName: broken }));
            await invoke("plugin:opener|reveal_item_in_dir", { paths: [path] });
          },
        );
        openFolder.setAttribute("data-startup-open-folder", "");
        screen.primaryRow.append(setAside, retry, openFolder, quitButton(screen));
      } else {
        screen.primaryRow.append(retry, quitButton(screen));
      }
      addCopyButton(screen);
      setDiagnostics(screen, request.diagnostics);
      addOpenLogs(screen);
      mount(screen, request.diagnostics);
    });
  }

  win.__showStartupFatal = showStartupFatal;
  win.__showPreMountFailure = showPreMountFailure;

  win.addEventListener("error", (event: ErrorEvent) => {
    if (win.__preMount !== true || !event.error) return;
    event.preventDefault();
    const error = event.error as unknown;
    let cause = `${event.message}\n${[event.filename, event.lineno, event.colno].join(":")}`;
    if (error instanceof Error && error.stack) cause += `\n\n${error.stack}`;
    showPreMountFailure("script_error", cause);
  });
  win.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    if (win.__preMount !== true) return;
    event.preventDefault();
    const reason = event.reason as unknown;
    const cause = reason instanceof Error ? `${reason.message}\n\n${reason.stack ?? ""}` : String(reason);
    showPreMountFailure("unhandled_rejection", cause);
  });
}
