// The main window's permission commands over the bus: each window runs what
// its notice offers, the task is the main window's, and an extension's page
// runs none of them.
import { describe, expect, it } from "vitest";
import { CommandBus, refusedBusSenderText } from "../../src/core/bus/commandBus";
import { createPermissionRecovery } from "../../src/app/cursorLookup/cursorLookupRecovery";
import type { FeedbackNotice } from "../../src/app/cursorLookup/cursorLookupPress";
import { permissionBusCommands } from "../../src/app/permissionBusCommands";
import type { CursorLookupToken } from "../../src/shared/cursorLookupToken";
import { MemoryBusNetwork } from "../support/memoryBus";

const token = { interactionId: "i", revision: 3 };
const taskKey = "cursor-lookup:i:3";
const task = { cursorLookupInteractionToken: token, taskKey };
const permissionCommands = [
  "permission.cancelTask",
  "permission.resolveCapsule",
  "permission.resolveMain",
  "permission.resolveOcr",
  "permission.resolveTranslation",
  "permission.retryPresentation",
  "permission.retryTask",
  "permission.submitTask",
];

async function windows() {
  const network = new MemoryBusNetwork();
  const notices: FeedbackNotice[] = [];
  const opened: string[] = [];
  const lookedUpAt: unknown[] = [];
  const captureRecoveries: string[] = [];
  let latest: CursorLookupToken = token;
  const recovery = createPermissionRecovery({
    notify: (notice) => void notices.push(notice),
    openSettings: async (permission) => void opened.push(permission),
    lookUpAgain: async (at) => (
      lookedUpAt.push(at),
      { kind: "lookup-executed", result: { status: "cancelled", reason: "cursor_text_unavailable" } }
    ),
    degraded: () => {},
  });
  const main = new CommandBus("main", network.transport("main"));
  main.registerAll(
    permissionBusCommands({
      recovery: () => recovery,
      isCurrent: (asked) => asked.interactionId === latest.interactionId && asked.revision === latest.revision,
      recoverCapture: async (action) => (captureRecoveries.push(action), { recovered: action }),
    }),
  );
  const others = Object.fromEntries(
    ["capsule", "translation", "ocr", "extension-page"].map((name) => [
      name,
      new CommandBus(name === "extension-page" ? "extension:community/acme.reverse" : name, network.transport(name)),
    ]),
  ) as Record<"capsule" | "translation" | "ocr" | "extension-page", CommandBus>;
  await Promise.all([main.connect(), ...Object.values(others).map((bus) => bus.connect())]);
  const submit = (from: CommandBus, extra: Record<string, unknown> = {}) =>
    from.execute("permission.submitTask", { ...task, at: { x: 40, y: 50 }, recoveries: ["accessibility"], ...extra });
  return {
    main,
    ...others,
    recovery,
    notices,
    opened,
    lookedUpAt,
    captureRecoveries,
    submit,
    newerPress: () => void (latest = { interactionId: "i", revision: 4 }),
  };
}

describe("permission commands over the bus", () => {
  it("takes a window's task, shows its notice again, runs its buttons and its retry", async () => {
    const w = await windows();
    expect(await w.submit(w.translation)).toEqual({ submitted: true });
    expect(w.notices.at(-1)).toMatchObject({
      kind: "permission",
      taskKey,
      actions: [{ id: "accessibility_settings" }, { id: "retry" }],
    });
    expect(await w.capsule.execute("permission.retryPresentation", task)).toEqual({ presented: true });
    expect(w.notices).toHaveLength(2);
    const cases = [
      { from: w.capsule, id: "permission.resolveCapsule", opened: "accessibility" },
      { from: w.translation, id: "permission.resolveTranslation", opened: "screen_recording" },
      { from: w.main, id: "permission.resolveMain", opened: "accessibility" },
    ];
    for (const c of cases) {
      const action = c.opened === "accessibility" ? "accessibility_settings" : "screen_recording_settings";
      expect(await c.from.execute(c.id, { ...task, action }), c.id).toEqual({ action });
      expect(w.opened.at(-1), c.id).toBe(c.opened);
    }
    // The retry looks the press's point up again; refused again, the task is over.
    expect(await w.capsule.execute("permission.retryTask", task)).toEqual({
      action: "retry",
      answer: "permission_blocked",
    });
    expect(w.lookedUpAt).toEqual([{ x: 40, y: 50 }]);
    await expect(w.capsule.execute("permission.retryPresentation", task)).rejects.toThrow("no longer current");
    expect(await w.capsule.execute("permission.cancelTask", task)).toEqual({ cancelled: false });
  });

  it("ends the named task only, and refuses a task whose press is no longer the newest", async () => {
    const w = await windows();
    await w.submit(w.capsule);
    expect(await w.capsule.execute("permission.cancelTask", { ...task, taskKey: "cursor-lookup:other:1" })).toEqual({
      cancelled: false,
    });
    // A retry naming another task is refused and leaves this one offered.
    for (const other of [
      { ...task, taskKey: "cursor-lookup:other:1" },
      { ...task, cursorLookupInteractionToken: { interactionId: "i", revision: 2 } },
    ])
      await expect(w.capsule.execute("permission.retryTask", other)).rejects.toThrow("no longer current");
    expect(await w.capsule.execute("permission.retryPresentation", task)).toEqual({ presented: true });
    expect(w.lookedUpAt).toEqual([]);
    expect(await w.translation.execute("permission.cancelTask", task)).toEqual({ cancelled: true });
    expect(w.recovery.task).toBeNull();
    w.newerPress();
    await expect(w.submit(w.capsule)).rejects.toThrow("the lookup is no longer the newest");
    const refusedSubmits = [
      { recoveries: [] },
      { recoveries: ["accessibility", "accessibility"] },
      { recoveries: ["camera"] },
      { at: { x: "1", y: 2 } },
      { taskKey: "" },
    ];
    for (const extra of refusedSubmits)
      await expect(w.submit(w.capsule, extra), JSON.stringify(extra)).rejects.toThrow(
        "requires a taskKey, the point {x, y} and one or two recoveries",
      );
    await expect(w.capsule.execute("permission.submitTask", { taskKey })).rejects.toThrow(
      "requires a cursorLookupInteractionToken",
    );
  });

  it("runs the OCR window's capture recovery", async () => {
    const w = await windows();
    expect(await w.ocr.execute("permission.resolveOcr", { action: "retry" })).toEqual({ recovered: "retry" });
    expect(await w.ocr.execute("permission.resolveOcr", { action: "open_settings" })).toEqual({
      recovered: "open_settings",
    });
    await expect(w.ocr.execute("permission.resolveOcr", { action: "request" })).rejects.toThrow(
      'permission.resolveOcr requires the action "open_settings" or "retry"',
    );
    expect(w.captureRecoveries).toEqual(["retry", "open_settings"]);
  });

  it("answers each command only to the window whose notice offers it", async () => {
    const w = await windows();
    const allowed: Record<string, string[]> = {
      "permission.resolveCapsule": ["capsule"],
      "permission.resolveTranslation": ["translation"],
      "permission.resolveMain": [],
      "permission.resolveOcr": ["ocr"],
      "permission.retryTask": ["capsule", "translation"],
      "permission.cancelTask": ["capsule", "translation"],
      "permission.retryPresentation": ["capsule", "translation"],
      "permission.submitTask": ["capsule", "translation"],
    };
    expect(Object.keys(allowed).sort()).toEqual(permissionCommands);
    for (const [id, senders] of Object.entries(allowed))
      for (const name of ["capsule", "translation", "ocr", "extension-page"] as const) {
        if (senders.includes(name)) continue;
        await expect(w[name].execute(id, task, { target: "main" }), `${id} from ${name}`).rejects.toThrow(
          refusedBusSenderText(id, name),
        );
      }
    expect(w.opened).toEqual([]);
    expect(w.captureRecoveries).toEqual([]);
    expect(w.recovery.task).toBeNull();
  });
});
