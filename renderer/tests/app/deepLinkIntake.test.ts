import { describe, expect, it } from "vitest";
import { installDeepLinkIntake, type DeepLinkHost } from "../../src/app/deepLinkIntake";

// A native side whose pending list the test fills; a take empties it, as the command does.
function nativeSide(own: string[] | null, waiting: string[][]) {
  const pending = [...waiting];
  const delivered: string[][] = [];
  const failures: string[] = [];
  let announce: () => void = () => {};
  let failNextTake = false;
  const host: DeepLinkHost = {
    listenForwarded: async (handler) => {
      announce = handler;
    },
    launchLinks: async () => own,
    takePending: async () => {
      if (failNextTake) {
        failNextTake = false;
        throw new Error("the main thread's event loop has ended");
      }
      return pending.splice(0);
    },
    deliver: (urls) => delivered.push(urls),
    degraded: (line) => failures.push(line),
  };
  return {
    host,
    delivered,
    failures,
    forward: (batch: string[]) => {
      pending.push(batch);
      announce();
    },
    failTake: () => {
      failNextTake = true;
    },
  };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("deep-link intake of the main window", () => {
  it("hands over this start's links, then what waited, then each forwarded batch once, in order", async () => {
    const side = nativeSide(["velquist://own"], [["velquist://early"]]);
    await installDeepLinkIntake(side.host);
    expect(side.delivered).toEqual([["velquist://own"], ["velquist://early"]]);

    side.forward(["velquist://a", "velquist://b"]);
    side.forward(["velquist://c"]);
    await settle();
    expect(side.delivered.slice(2)).toEqual([["velquist://a", "velquist://b"], ["velquist://c"]]);
    expect(side.failures).toEqual([]);
  });

  it("a start without links hands over nothing until one is forwarded", async () => {
    const side = nativeSide(null, []);
    await installDeepLinkIntake(side.host);
    expect(side.delivered).toEqual([]);
    side.forward(["velquist://later"]);
    await settle();
    expect(side.delivered).toEqual([["velquist://later"]]);
  });

  it("a take that fails is logged, and the batch is handed over with the next announcement", async () => {
    const side = nativeSide(null, []);
    await installDeepLinkIntake(side.host);
    side.failTake();
    side.forward(["velquist://x"]);
    await settle();
    expect(side.delivered).toEqual([]);
    expect(side.failures).toEqual(["[deep-link] forwarded links unavailable"]);
    side.forward(["velquist://y"]);
    await settle();
    expect(side.delivered).toEqual([["velquist://x"], ["velquist://y"]]);
  });
});
