import { describe, expect, it } from "vitest";
import type { ErrorContext } from "../../src/core/errors";
import {
  installRuntimeFailureNotice,
  type RuntimeFailureNotice,
  runtimeFailureCode,
  runtimeFailureNoticeId,
} from "../../src/app/runtimeFailureNotice";

function page(preMount: boolean) {
  const target = new EventTarget() as Window;
  target.__preMount = preMount;
  const reports: { error: unknown; context: ErrorContext }[] = [];
  const notices: RuntimeFailureNotice[] = [];
  installRuntimeFailureNotice(target, {
    report: (error, context) => reports.push({ error, context }),
    notify: (notice) => notices.push(notice),
  });
  return { target, reports, notices };
}

const uncaught = (error: unknown) => Object.assign(new Event("error"), { error, message: String(error) });
const rejected = (reason: unknown) => Object.assign(new Event("unhandledrejection"), { reason });

describe("runtime failure notice", () => {
  it("reports each uncaught error and rejection, and after the mount shows the one notice", () => {
    const cases = [
      { name: "uncaught", event: uncaught(new Error("boom")), reason: "uncaught_error", stage: "uncaught" },
      {
        name: "rejection",
        event: rejected(new Error("nope")),
        reason: "unhandled_rejection",
        stage: "unhandled-rejection",
      },
    ];
    for (const c of cases) {
      const mounted = page(false);
      mounted.target.dispatchEvent(c.event);
      expect(
        mounted.reports.map((r) => r.context),
        c.name,
      ).toEqual([
        {
          event: "[app.renderer.failed]",
          operation: "renderer-runtime",
          owner: "global-error-handler",
          reason: c.reason,
          stage: c.stage,
        },
      ]);
      expect(mounted.notices, c.name).toEqual([
        {
          message: "Something went wrong in this window.",
          details: "If it keeps happening, restart Vel Quist.",
          code: runtimeFailureCode,
          id: runtimeFailureNoticeId,
        },
      ]);
      expect(runtimeFailureCode).toBe("APP_RUNTIME_FAILURE");
      expect(runtimeFailureNoticeId).toBe("global-fallback");
    }
  });

  it("before the first mount only reports: the start-up failure surface shows it", () => {
    const early = page(true);
    early.target.dispatchEvent(uncaught(new Error("too early")));
    early.target.dispatchEvent(rejected("also early"));
    expect(early.reports.map((r) => r.context.reason)).toEqual(["uncaught_error", "unhandled_rejection"]);
    expect(early.notices).toEqual([]);
  });
});
