import { describe, expect, it } from "vitest";
import {
  filesOfBatches,
  onInstallRequest,
  requestInstall,
  takeInstallRequest,
} from "../../../src/extensions/packages/installRequests";

describe("opened package files", () => {
  it("reads the batches' files in order and reveals only for a later launch's", () => {
    const batch = (batchId: number, files: unknown[], source: string, revealOwner: string) => ({
      batchId,
      files,
      source,
      revealOwner,
    });
    const cases: Array<[string, unknown, { files: string[]; revealByRenderer: boolean }]> = [
      ["none", [], { files: [], revealByRenderer: false }],
      [
        "start-up",
        [batch(1, ["C:\\a.velqext"], "startup", "startup_host")],
        { files: ["C:\\a.velqext"], revealByRenderer: false },
      ],
      [
        "a later launch, as announced alone",
        batch(2, ["C:\\b.velqext", 7], "single_instance", "renderer"),
        { files: ["C:\\b.velqext"], revealByRenderer: true },
      ],
      // The owner follows from the source, not from what the batch says of it.
      [
        "owner follows the source",
        [batch(3, ["x.velqext"], "startup", "renderer")],
        { files: ["x.velqext"], revealByRenderer: false },
      ],
      ["not a batch", [null, "x", { files: "no" }], { files: [], revealByRenderer: false }],
    ];
    for (const [label, value, expected] of cases) expect(filesOfBatches(value), label).toEqual(expected);
  });

  it("queues each package path once, in order, and tells who waits", () => {
    let told = 0;
    const stop = onInstallRequest(() => (told += 1));
    requestInstall(["/p/a.velqext", "/p/notes.txt", "/p/B.VELQEXT", "/p/a.velqext"]);
    requestInstall(["/p/a.velqext"]);
    stop();
    expect(told).toBe(1);
    expect([takeInstallRequest(), takeInstallRequest(), takeInstallRequest()]).toEqual([
      "/p/a.velqext",
      "/p/B.VELQEXT",
      undefined,
    ]);
  });
});
