import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type Call = [string, unknown];

// A page global with the shell bridge and the identity promise the
// initialisation script defines; each test gets a fresh document.
function installPage(
  answer: (cmd: string, args: unknown) => Promise<unknown>,
  identity?: unknown,
  started?: () => Promise<void>,
): Call[] {
  const calls: Call[] = [];
  const page: Record<string, unknown> = {
    __VELQUIST_INTERNALS__: {
      invoke: (cmd: string, args: unknown) => {
        calls.push([cmd, args]);
        return answer(cmd, args);
      },
      ...(started ? { started } : {}),
    },
  };
  if (identity !== undefined) page.__VELQUIST_RENDERER_IDENTITY__ = Promise.resolve(identity);
  vi.stubGlobal("window", page);
  return calls;
}

async function freshCoordinator(flag: "main" | "translation" | "capsule" | "ocr" | "none") {
  vi.resetModules();
  const { createReadinessCoordinator } = await import("../../src/core/readiness");
  const { timedSteps } = await import("../../src/core/startupTiming");
  const logged: string[] = [];
  const coordinator = createReadinessCoordinator(
    flag,
    { notificationTitle: "title", notificationBody: "body" },
    (line) => logged.push(line),
  );
  return { coordinator, logged, stepNames: () => timedSteps().map((step) => step.name) };
}

const identity = { logicalLabel: "main", hostLabel: "main", navigationGeneration: 4 };

describe("readiness coordinator", () => {
  beforeEach(() => vi.unstubAllGlobals());
  afterEach(() => vi.unstubAllGlobals());

  it("sends each window's reports in order, once for concurrent calls", async () => {
    const cases: Array<{
      flag: "main" | "translation" | "capsule" | "ocr" | "none";
      reports: string[];
      steps: string[];
    }> = [
      {
        flag: "main",
        reports: ["report_window_interactive_ready", "main_window_ready"],
        steps: ["window:interactive-ready", "window:main-ready"],
      },
      {
        flag: "translation",
        reports: [
          "report_window_interactive_ready",
          "secondary_window_interactive_ready",
          "report_runtime_projection_receiver_ready",
        ],
        steps: ["window:interactive-ready", "window:secondary-ready"],
      },
      {
        flag: "capsule",
        reports: ["report_window_interactive_ready", "secondary_window_interactive_ready"],
        steps: ["window:interactive-ready", "window:secondary-ready"],
      },
      {
        flag: "ocr",
        reports: ["report_window_interactive_ready", "report_runtime_projection_receiver_ready"],
        steps: ["window:interactive-ready", "window:secondary-ready"],
      },
      { flag: "none", reports: ["report_window_interactive_ready"], steps: ["window:interactive-ready"] },
    ];
    for (const c of cases) {
      const calls = installPage(
        async (cmd, args) =>
          cmd === "report_window_interactive_ready"
            ? (args as { navigationGeneration: number }).navigationGeneration
            : null,
        identity,
      );
      const { coordinator, stepNames } = await freshCoordinator(c.flag);
      const results = await Promise.all([coordinator.reportSurfaceReady(), coordinator.reportSurfaceReady()]);
      expect(results, c.flag).toEqual([true, true]);
      expect(
        calls.map(([cmd]) => cmd),
        c.flag,
      ).toEqual(c.reports);
      expect(calls[0]![1]).toEqual({ navigationGeneration: 4 });
      expect(coordinator.state()).toBe("surface-ready");
      await coordinator.reportSurfaceReady();
      expect(calls).toHaveLength(c.reports.length);
      expect(stepNames(), c.flag).toEqual(c.steps);
    }
  });

  it("after a denied foreground activation retries only the remaining reports", async () => {
    let deny = true;
    const calls = installPage(async (cmd) => {
      if (cmd === "main_window_ready" && deny) throw { code: "main_window_foreground_activation_denied" };
      return cmd === "report_window_interactive_ready" ? 4 : null;
    }, identity);
    const { coordinator, logged } = await freshCoordinator("main");
    expect(await coordinator.reportSurfaceReady()).toBe(false);
    expect(coordinator.state()).toBe("windows-foreground-failed");
    expect(logged).toEqual(["[window.bootstrap_interaction] ready report failed"]);
    deny = false;
    expect(await coordinator.reportSurfaceReady()).toBe(true);
    expect(calls.map(([cmd]) => cmd)).toEqual([
      "report_window_interactive_ready",
      "main_window_ready",
      "main_window_ready",
    ]);
  });

  it("tells the port the start is over once the window's last report is answered", async () => {
    for (const failing of ["", "report_window_interactive_ready"]) {
      let answerReady: (value: unknown) => void = () => {};
      const held = new Promise((resolve) => {
        answerReady = resolve;
      });
      const seen: string[] = [];
      const calls = installPage(
        (cmd) => {
          if (cmd === failing) return Promise.reject(new Error("refused"));
          if (cmd === "main_window_ready") return held;
          return Promise.resolve(cmd === "report_window_interactive_ready" ? 4 : null);
        },
        identity,
        async () => {
          seen.push(`started after ${calls.length} reports`);
        },
      );
      const { coordinator } = await freshCoordinator("main");
      const reported = coordinator.reportSurfaceReady();
      await vi.waitFor(() => expect(calls.length).toBe(failing ? 1 : 2));
      expect(seen, failing).toEqual([]);
      answerReady(null);
      expect(await reported).toBe(!failing);
      expect(seen, failing).toEqual(failing ? [] : ["started after 2 reports"]);
    }
  });

  it("without an identity sends nothing and reports the missing capture", async () => {
    const calls = installPage(async () => null);
    const { coordinator, logged } = await freshCoordinator("main");
    expect(await coordinator.reportSurfaceReady()).toBe(false);
    expect(calls).toEqual([]);
    expect(coordinator.state()).toBe("pending");
    expect(logged).toHaveLength(1);
    const { rendererIdentity, identityMissingMessage } = await import("../../src/core/identity");
    await expect(rendererIdentity()).rejects.toThrow(identityMissingMessage);
  });
});
