// Handing text or the mini panel's run to the translation panel: staged,
// then committed; a handover that fails on the way is rolled back, so the
// panel never shows half of it.
import { afterEach, describe, expect, it, vi } from "vitest";
import { CommandBus } from "../../src/core/bus/commandBus";
import { panelBusCommands } from "../../src/pages/translation/panelBusCommands";
import { createPanelSessions } from "../../src/pages/translation/panelSessions";
import { handMiniRunToPanel, handOverToPanel } from "../../src/shared/panelHandOver";
import { MemoryBusNetwork } from "../support/memoryBus";
import { settles } from "../support/settles";

// `stageAnswered`: the panel's answers to stagings wait for it; `panelLate`:
// the panel's bus connects only when the test says; `firstAnswersLost`: the
// panel acts on its first staging and first commit, but their answers never
// reach the handing window.
async function windows(
  capsule: { takeover?: () => unknown; leaseValid?: boolean } = {},
  panelOptions: { stageAnswered?: Promise<void>; panelLate?: boolean; firstAnswersLost?: boolean } = {},
) {
  const network = new MemoryBusNetwork();
  const panel = new CommandBus("translation", network.transport("translation"));
  const capsuleBus = new CommandBus("capsule", network.transport("capsule"));
  let ids = 0;
  const sessions = createPanelSessions(
    {
      newId: () => `id-${(ids += 1)}`,
      defaultTargetLang: () => "en",
      reveal: async () => {},
      validateMiniLease: async (leaseId) =>
        (
          await panel.execute<{ valid: boolean }>(
            "panelSession.validateMiniExpansionLease",
            { leaseId },
            { target: "capsule" },
          )
        ).valid,
      closeMini: async (leaseId) => {
        await panel.execute("panelSession.closeMini", { leaseId }, { target: "capsule" });
      },
      commitCapsuleTakeover: async (takeover) => {
        await panel.execute("capsule.commitTranslationTakeover", takeover, { target: "capsule" });
      },
    },
    () => {},
  );
  const { stageAnswered, firstAnswersLost } = panelOptions;
  const lost = new Set(
    firstAnswersLost ? ["translate.panel.stagePanelSessionHandoff", "translate.panel.commitPanelSessionHandoff"] : [],
  );
  panel.registerAll(
    panelBusCommands(sessions).map((definition) =>
      definition.id === "translate.panel.stagePanelSessionHandoff" && stageAnswered
        ? {
            ...definition,
            run: async (args, context) => {
              const answer = await definition.run(args, context);
              await stageAnswered;
              return answer;
            },
          }
        : lost.has(definition.id)
          ? {
              ...definition,
              run: async (args, context) => {
                const answer = await definition.run(args, context);
                if (lost.delete(definition.id)) await new Promise<never>(() => {});
                return answer;
              },
            }
          : definition,
    ),
  );
  const told: string[] = [];
  capsuleBus.registerAll([
    {
      id: "capsule.commitTranslationTakeover",
      senders: ["translation"],
      run: (args) => {
        told.push(`takeover ${(args as { diagnosticId: string }).diagnosticId}`);
        return capsule.takeover ? capsule.takeover() : { committed: true };
      },
    },
    {
      id: "panelSession.validateMiniExpansionLease",
      senders: ["translation"],
      run: () => ({ valid: capsule.leaseValid !== false }),
    },
    {
      id: "panelSession.closeMini",
      senders: ["translation"],
      run: (args) => {
        told.push(`close ${(args as { leaseId: string }).leaseId}`);
        return { closed: true };
      },
    },
  ]);
  await Promise.all([panelOptions.panelLate ? undefined : panel.connect(), capsuleBus.connect()]);
  return { sessions, capsuleBus, told, network, connectPanel: () => panel.connect() };
}

// The capsule's bus, with the panel made to drop each handover just before its commit.
function droppingBeforeCommit(bus: CommandBus): CommandBus {
  const execute: CommandBus["execute"] = async (id, args, options) => {
    if (id === "translate.panel.commitPanelSessionHandoff")
      await bus.execute("translate.panel.rollbackPanelSessionHandoff", args, options);
    return bus.execute(id, args, options);
  };
  return Object.assign(Object.create(bus) as CommandBus, { execute });
}

// The handovers the panel holds staged, of those any window asked it to stage
// (the handing window names its first staging, the panel each later one).
function stagedHandovers(w: Awaited<ReturnType<typeof windows>>): string[] {
  const named = w.network.sent
    .filter((sent) => sent.message.id === "translate.panel.stagePanelSessionHandoff")
    .map((sent) => (sent.message.args as { handoffId?: string }).handoffId);
  const minted = [1, 2, 3, 4, 5].map((id) => `id-${id}`);
  return [...named, ...minted].filter(
    (id): id is string => typeof id === "string" && w.sessions.validateHandoff({ handoffId: id }).valid,
  );
}

const live = {
  correlationId: "run-1",
  text: "fox",
  sourceLang: null,
  targetLang: "fr",
  order: ["a"],
  names: { a: "A" },
  views: {},
  running: true,
  failure: null,
};

afterEach(() => {
  vi.restoreAllMocks();
});

describe("a handover while the panel's window opens", () => {
  for (const opens of [true, false]) {
    it(`is staged at once and ${opens ? "committed once the window is shown" : "rolled back when it did not open"}`, async () => {
      const w = await windows();
      let open!: (shown: boolean) => void;
      const opened = new Promise<boolean>((done) => (open = done));
      const handing = handOverToPanel(
        w.capsuleBus,
        { fragment: { id: "d1", text: "brown" }, takeover: { diagnosticId: "d1", inputSequence: 4 } },
        opened,
      );
      const staged = () => stagedHandovers(w).length;
      await vi.waitFor(() => expect(staged()).toBe(1), settles);
      // Nothing is shown or told before the window is.
      expect(w.told).toEqual([]);
      expect(w.sessions.current.kind).toBe("empty");
      open(opens);
      expect(await handing).toBe(opens);
      expect(w.told).toEqual(opens ? ["takeover d1"] : []);
      if (opens) expect(w.sessions.current).toMatchObject({ kind: "live", text: "brown" });
      else expect(w.sessions.current.kind).toBe("empty");
      expect(staged()).toBe(0);
    });
  }
});

describe("a handover's commit", () => {
  it("goes to the panel once its window is shown, while the staging's answer is still on its way", async () => {
    let answer!: () => void;
    const w = await windows({}, { stageAnswered: new Promise<void>((done) => (answer = done)) });
    const handing = handOverToPanel(
      w.capsuleBus,
      { fragment: { id: "d1", text: "brown" }, takeover: { diagnosticId: "d1", inputSequence: 4 } },
      Promise.resolve(true),
    );
    await vi.waitFor(() => expect(w.sessions.current).toMatchObject({ kind: "live", text: "brown" }), settles);
    expect(w.told).toEqual(["takeover d1"]);
    answer();
    expect(await handing).toBe(true);
    expect(stagedHandovers(w)).toEqual([]);
  });

  it("follows a staging asked again when the panel's bus was not there for the first", async () => {
    const w = await windows({}, { panelLate: true });
    const handing = handOverToPanel(
      w.capsuleBus,
      { fragment: { id: "d1", text: "brown" }, takeover: { diagnosticId: "d1", inputSequence: 4 } },
      Promise.resolve(true),
    );
    await new Promise((done) => setTimeout(done, 50));
    await w.connectPanel();
    expect(await handing).toBe(true);
    // Taken once: one takeover, one session.
    expect(w.told).toEqual(["takeover d1"]);
    expect(w.sessions.current).toMatchObject({ kind: "live", text: "brown" });
    expect(stagedHandovers(w)).toEqual([]);
  });

  it("is taken once when the panel committed it but its answers never came back", async () => {
    const w = await windows({}, { firstAnswersLost: true });
    const accepted = vi.spyOn(w.sessions, "commitHandoff");
    const handing = handOverToPanel(
      w.capsuleBus,
      { fragment: { id: "d1", text: "brown" }, takeover: { diagnosticId: "d1", inputSequence: 4 } },
      Promise.resolve(true),
    );
    expect(await handing).toBe(true);
    expect(w.told).toEqual(["takeover d1"]);
    expect(accepted).toHaveBeenCalledTimes(1);
    expect(w.sessions.current).toMatchObject({ kind: "live", text: "brown" });
    expect(stagedHandovers(w)).toEqual([]);
  });
});

describe("handovers to the translation panel", () => {
  const cases: Array<{
    name: string;
    capsule: { takeover?: () => unknown; leaseValid?: boolean };
    hand: (bus: CommandBus) => Promise<boolean>;
    handed: boolean;
    told: string[];
    shown: Record<string, unknown> | null;
    // The [translation-panel] lines: text and fields.
    logged: Array<[string, Record<string, string>]>;
  }> = [
    {
      name: "the capsule's text",
      capsule: {},
      hand: (bus) =>
        handOverToPanel(bus, {
          fragment: { id: "d1", text: "brown" },
          takeover: { diagnosticId: "d1", inputSequence: 4 },
        }),
      handed: true,
      told: ["takeover d1"],
      shown: { kind: "live", text: "brown" },
      logged: [],
    },
    {
      name: "the capsule's text whose takeover fails",
      capsule: {
        takeover: () => {
          throw new Error("the capsule went away");
        },
      },
      hand: (bus) =>
        handOverToPanel(bus, {
          fragment: { id: "d1", text: "brown" },
          takeover: { diagnosticId: "d1", inputSequence: 4 },
        }),
      handed: false,
      told: ["takeover d1"],
      shown: null,
      logged: [["[translation-panel] the handover was not committed semanticKind=degraded", { fragment: "d1" }]],
    },
    {
      name: "the mini panel's run",
      capsule: {},
      hand: (bus) => handMiniRunToPanel(bus, "lease-1", live),
      handed: true,
      told: ["close lease-1"],
      shown: { kind: "mini-live", correlationId: "run-1", text: "fox" },
      logged: [],
    },
    {
      name: "the capsule's text the panel dropped before the commit",
      capsule: {},
      hand: (bus) =>
        handOverToPanel(droppingBeforeCommit(bus), { fragment: { id: "d1", text: "brown" }, takeover: null }),
      handed: false,
      told: [],
      shown: null,
      logged: [["[translation-panel] the handover was not committed semanticKind=degraded", { fragment: "d1" }]],
    },
    {
      name: "the mini panel's run after its lease lapsed",
      capsule: { leaseValid: false },
      hand: (bus) => handMiniRunToPanel(bus, "lease-1", live),
      handed: false,
      told: [],
      shown: null,
      logged: [["[translation-panel] the handover was not committed semanticKind=degraded", { lease: "lease-1" }]],
    },
  ];
  for (const c of cases) {
    it(`hands over ${c.name}`, async () => {
      const logged: unknown[][] = [];
      vi.spyOn(console, "warn").mockImplementation((text: unknown, fields: unknown) => {
        if (typeof text === "string" && text.startsWith("[translation-panel]")) logged.push([text, fields]);
      });
      const w = await windows(c.capsule);
      expect(await c.hand(w.capsuleBus)).toBe(c.handed);
      expect(w.told).toEqual(c.told);
      if (c.shown) expect(w.sessions.current).toMatchObject(c.shown);
      else expect(w.sessions.current.kind).toBe("empty");
      // Nothing is left staged: a later commit of any handover finds none.
      expect(stagedHandovers(w)).toEqual([]);
      expect(logged).toEqual(c.logged);
    });
  }
});
