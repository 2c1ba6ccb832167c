import { describe, expect, it } from "vitest";
import type { InstalledExtensionRecord } from "../../../src/extensions/packages/installedRecords";
import type { InstallFailure } from "../../../src/extensions/packages/installFailures";
import {
  installReviewedPackage,
  type InstallTransactionDeps,
} from "../../../src/extensions/packages/installTransaction";
import type { PackageReview } from "../../../src/extensions/packages/packageReview";

const previous: InstalledExtensionRecord = {
  extensionId: "extension:community/acme-tools.reverse",
  scope: "community",
  localId: "acme-tools.reverse",
  name: "Reverse",
  installSource: "local-file",
  sourceUrl: "/p/reverse-1.0.0.velqext",
  packageHash: "h1",
  permissions: ["translate"],
  version: "1.0.0",
  installedAt: 5,
  lastCheckedAt: 5,
};

function reviewOf(update: InstalledExtensionRecord | null, addedPermissions: string[] = []): PackageReview {
  return {
    prepared: { tempId: "_install_abc", manifestStr: "{}", packageHash: "h2" },
    manifest: {},
    scope: "community",
    localId: "acme-tools.reverse",
    extensionId: "extension:community/acme-tools.reverse",
    name: "Reverse",
    version: update ? "1.1.0" : "1.0.0",
    permissions: ["translate", ...addedPermissions],
    addedPermissions,
    update,
    installSource: "local-file",
    sourceUrl: "/p/reverse.velqext",
  };
}

// Every call in order; `failing` names the steps that throw.
function fakeDeps(failing: string[] = []) {
  const calls: string[] = [];
  const step = async (name: string) => {
    calls.push(name);
    if (failing.includes(name))
      throw { code: name === "finalize-busy" ? "EXTENSION_INSTALL_IN_PROGRESS" : "X", message: `${name} failed` };
  };
  const deps: InstallTransactionDeps = {
    finalize: async () => (
      await step(failing.includes("finalize-busy") ? "finalize-busy" : "finalize"), { transactionId: "t1" }
    ),
    commit: async () => (await step("commit"), { cleanupOutcome: "completed" }),
    rollback: async () => (await step("rollback"), { outcome: "restored-previous", cleanupOutcome: "completed" }),
    discard: async () => void (await step("discard")),
    detach: async () => (await step("detach"), async () => void (await step("reattach"))),
    register: async () => void (await step("register")),
    unregister: () => void calls.push("unregister"),
    saveRecord: async () => void (await step("save")),
    restoreRecord: async (record) => void (await step(record ? "restore-previous-record" : "remove-record")),
    activate: async () => void (await step("activate")),
    now: () => 100,
    log: () => {},
  };
  return { deps, calls };
}

async function outcome(promise: Promise<unknown>) {
  try {
    await promise;
    return { kind: "installed" };
  } catch (error) {
    const failure = error as InstallFailure;
    return { kind: failure.kind, stage: failure.stage, rollback: failure.rollbackOutcome };
  }
}

describe("installReviewedPackage", () => {
  it("places, registers, records, commits and then starts a new install", async () => {
    const { deps, calls } = fakeDeps();
    const record = await installReviewedPackage(reviewOf(null), false, deps);
    expect(calls).toEqual(["finalize", "register", "save", "commit", "activate"]);
    expect(record).toMatchObject({ version: "1.0.0", installedAt: 100, packageHash: "h2" });
  });

  it("keeps the first install time across an update", async () => {
    const { deps, calls } = fakeDeps();
    const record = await installReviewedPackage(reviewOf(previous), false, deps);
    expect(calls).toEqual(["detach", "finalize", "register", "save", "commit", "activate"]);
    expect(record.installedAt).toBe(5);
  });

  it("records the catalogue entry an install came from, and keeps it through an update from elsewhere", async () => {
    const { deps } = fakeDeps();
    const first = await installReviewedPackage({ ...reviewOf(null), catalogSourceKey: "github:1001:/" }, false, deps);
    expect(first.catalogSourceKey).toBe("github:1001:/");
    const updated = await installReviewedPackage(reviewOf(first), false, deps);
    expect(updated.catalogSourceKey).toBe("github:1001:/");
    expect((await installReviewedPackage(reviewOf(null), false, deps)).catalogSourceKey).toBeUndefined();
  });

  it("rolls back to the old state on every failure after placing", async () => {
    const cases: Array<{ label: string; update: boolean; failing: string[]; expected: object; calls: string[] }> = [
      {
        label: "new install, registration fails",
        update: false,
        failing: ["register"],
        expected: { kind: "install_rolled_back", stage: "runtime-registration", rollback: "restored-previous" },
        calls: ["finalize", "register", "rollback", "remove-record", "unregister"],
      },
      {
        label: "update, the record cannot be written",
        update: true,
        failing: ["save"],
        expected: { kind: "update_rolled_back", stage: "state-persistence" },
        calls: ["detach", "finalize", "register", "save", "rollback", "restore-previous-record", "reattach"],
      },
      {
        label: "update, commit and rollback both fail",
        update: true,
        failing: ["commit", "rollback"],
        expected: { kind: "install_recovery_required", stage: "commit", rollback: "failed" },
        calls: ["detach", "finalize", "register", "save", "commit", "rollback", "restore-previous-record", "reattach"],
      },
      {
        label: "placing fails: the prepared package is discarded and the old one runs again",
        update: true,
        failing: ["finalize"],
        expected: { kind: "update_install_failed" },
        calls: ["detach", "finalize", "reattach", "discard"],
      },
      {
        label: "the native side has a transaction open",
        update: false,
        failing: ["finalize-busy"],
        expected: { kind: "install_in_progress" },
        calls: ["finalize-busy", "discard"],
      },
    ];
    for (const c of cases) {
      const { deps, calls } = fakeDeps(c.failing);
      expect(
        await outcome(installReviewedPackage(reviewOf(c.update ? previous : null), false, deps)),
        c.label,
      ).toMatchObject(c.expected);
      expect(calls, c.label).toEqual(c.calls);
    }
  });

  it("never installs new permissions without their confirmation", async () => {
    const { deps, calls } = fakeDeps();
    expect(await outcome(installReviewedPackage(reviewOf(previous, ["network"]), false, deps))).toMatchObject({
      kind: "permission_expansion",
    });
    expect(calls).toEqual(["discard"]);
    const confirmed = fakeDeps();
    await installReviewedPackage(reviewOf(previous, ["network"]), true, confirmed.deps);
    expect(confirmed.calls).toContain("commit");
  });

  it("refuses a second transaction of the same extension while one runs", async () => {
    const { deps } = fakeDeps();
    let release!: () => void;
    const held: InstallTransactionDeps = {
      ...deps,
      finalize: () => new Promise((done) => (release = () => done({ transactionId: "t1" }))),
    };
    const first = installReviewedPackage(reviewOf(null), false, held);
    const second = fakeDeps();
    expect(await outcome(installReviewedPackage(reviewOf(null), false, second.deps))).toMatchObject({
      kind: "install_in_progress",
    });
    expect(second.calls).toEqual(["discard"]);
    await new Promise((done) => setTimeout(done, 0));
    release();
    await expect(first).resolves.toMatchObject({ version: "1.0.0" });
  });
});
