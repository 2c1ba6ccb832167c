import { describe, expect, it } from "vitest";
import { installRouterAtBoot } from "../../src/app/actions/routerBootStep";
import { timedSteps } from "../../src/core/startupTiming";

function host() {
  const lines: string[] = [];
  const screens: Array<[string, unknown]> = [];
  return {
    lines,
    screens,
    boot: {
      degraded: (line: string) => lines.push(line),
      showPreMountFailure: (stage: string, cause: unknown) => screens.push([stage, cause]),
    },
  };
}

const lastStep = () =>
  timedSteps()
    .filter((step) => step.name === "application-actions:install")
    .at(-1);

describe("the router install at boot", () => {
  it("is a timed step that shows nothing when it succeeds", async () => {
    const h = host();
    await installRouterAtBoot(async () => () => {}, h.boot);
    expect(h.lines).toEqual([]);
    expect(h.screens).toEqual([]);
    expect(lastStep()?.outcome).toBe("succeeded");
  });

  it("logs a failed install and opens the start-up failure screen with its stage", async () => {
    const h = host();
    const cause = new Error("no listener");
    await installRouterAtBoot(async () => {
      throw cause;
    }, h.boot);
    expect(h.lines).toEqual(["[application-action] failed to initialize router"]);
    expect(h.screens).toEqual([["application-actions-install", cause]]);
    expect(lastStep()?.outcome).toBe("failed");
  });
});
