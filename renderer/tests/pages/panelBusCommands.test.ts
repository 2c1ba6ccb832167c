// The translation panel answers the main window's restore over the bus.
import { describe, expect, it } from "vitest";
import { CommandBus, refusedBusSenderText } from "../../src/core/bus/commandBus";
import { panelBusCommands } from "../../src/pages/translation/panelBusCommands";
import { usePanel } from "../../src/pages/translation/translationPanelState";
import { MemoryBusNetwork } from "../support/memoryBus";

describe("translation panel bus commands", () => {
  it("reports its state and shows a restored entry or card, from the main window only", async () => {
    const network = new MemoryBusNetwork();
    const main = new CommandBus("main", network.transport("main"));
    const panel = new CommandBus("translation", network.transport("translation"));
    const capsule = new CommandBus("capsule", network.transport("capsule"));
    panel.registerAll(panelBusCommands());
    await Promise.all([main.connect(), panel.connect(), capsule.connect()]);

    expect(await main.execute("translate.panel.getState", {}, { target: "translation" })).toMatchObject({
      restored: false,
      resultCount: 0,
    });
    await main.execute(
      "history.applyRestoredEntry",
      {
        sourceText: "Good morning",
        sourceLang: "en",
        targetLang: "de",
        capabilityDisplayLabel: "LLM translator",
        status: "done",
        resultText: "Guten Morgen",
      },
      { target: "translation" },
    );
    expect(usePanel.getState()).toMatchObject({
      text: "Good morning",
      sourceLang: "en",
      targetLang: "de",
      restored: true,
      results: [{ serviceLabel: "LLM translator", status: "done", text: "Guten Morgen" }],
    });
    await main.execute(
      "history.applyRestoredCard",
      {
        sourceText: "Hello",
        sourceLang: null,
        targetLang: "fr",
        services: [
          { capabilityDisplayLabel: "A", status: "done", resultText: "Bonjour" },
          { capabilityDisplayLabel: "B", status: "error", failure: { message: "refused" } },
        ],
      },
      { target: "translation" },
    );
    expect(usePanel.getState().results).toEqual([
      { serviceLabel: "A", status: "done", text: "Bonjour" },
      { serviceLabel: "B", status: "error", text: "refused" },
    ]);
    await expect(capsule.execute("history.applyRestoredEntry", {}, { target: "translation" })).rejects.toThrow(
      refusedBusSenderText("history.applyRestoredEntry", "capsule"),
    );
  });
});

describe("captured fragments", () => {
  it("takes a selection from the capsule once per id and refuses other windows", async () => {
    const network = new MemoryBusNetwork();
    const panel = new CommandBus("translation", network.transport("translation"));
    const capsule = new CommandBus("capsule", network.transport("capsule"));
    const ocr = new CommandBus("ocr", network.transport("ocr"));
    panel.registerAll(panelBusCommands());
    await Promise.all([panel.connect(), capsule.connect(), ocr.connect()]);

    const cases: Array<{
      name: string;
      args: unknown;
      accepted: boolean;
      captured: { key: string; text: string } | null;
    }> = [
      { name: "empty text", args: { id: "d1", text: "  " }, accepted: false, captured: null },
      {
        name: "a selection",
        args: { id: "d1", text: "brown" },
        accepted: true,
        captured: { key: "d1", text: "brown" },
      },
      {
        name: "the same id again keeps the run",
        args: { id: "d1", text: "brown" },
        accepted: true,
        captured: { key: "d1", text: "brown" },
      },
      {
        name: "a newer selection",
        args: { id: "d2", text: "fox" },
        accepted: true,
        captured: { key: "d2", text: "fox" },
      },
    ];
    usePanel.setState({ captured: null });
    let previous = usePanel.getState().captured;
    for (const c of cases) {
      expect(
        await capsule.execute("translate.panel.acceptCapturedFragment", c.args, { target: "translation" }),
        c.name,
      ).toEqual({ accepted: c.accepted });
      expect(usePanel.getState().captured, c.name).toEqual(c.captured);
      if (c.name.startsWith("the same id")) expect(usePanel.getState().captured, c.name).toBe(previous);
      previous = usePanel.getState().captured;
    }
    await expect(
      ocr.execute("translate.panel.acceptCapturedFragment", { id: "d3", text: "x" }, { target: "translation" }),
    ).rejects.toThrow(refusedBusSenderText("translate.panel.acceptCapturedFragment", "ocr"));
  });
});

describe("a restored record under new text", () => {
  it("is put away when a new selection is presented, and shown again when another record is restored", async () => {
    const network = new MemoryBusNetwork();
    const main = new CommandBus("main", network.transport("main"));
    const panel = new CommandBus("translation", network.transport("translation"));
    const capsule = new CommandBus("capsule", network.transport("capsule"));
    panel.registerAll(panelBusCommands());
    await Promise.all([main.connect(), panel.connect(), capsule.connect()]);
    const restore = () =>
      main.execute(
        "history.applyRestoredEntry",
        { sourceText: "Good morning", targetLang: "de", status: "done", resultText: "Guten Morgen" },
        { target: "translation" },
      );

    await restore();
    expect(usePanel.getState().restored).toBe(true);
    await capsule.execute(
      "translate.panel.acceptCapturedFragment",
      { id: "r1", text: "fox" },
      { target: "translation" },
    );
    expect(usePanel.getState()).toMatchObject({ restored: false, captured: { text: "fox" } });
    await restore();
    expect(usePanel.getState().restored).toBe(true);
  });
});

describe("texts handed to the panel", () => {
  it("translates each text another window hands over as a run of its own, and refuses one without text", async () => {
    const network = new MemoryBusNetwork();
    const panel = new CommandBus("translation", network.transport("translation"));
    const ocr = new CommandBus("ocr", network.transport("ocr"));
    panel.registerAll(panelBusCommands());
    await Promise.all([panel.connect(), ocr.connect()]);
    const hand = (args: unknown) => ocr.execute("translate.panel.translateText", args, { target: "translation" });

    await expect(hand({ text: "Guten Tag" })).resolves.toEqual({ accepted: true });
    const first = usePanel.getState().captured!;
    expect(first.text).toBe("Guten Tag");
    await expect(hand({ text: "Guten Tag" })).resolves.toEqual({ accepted: true });
    expect(usePanel.getState().captured!.key).not.toBe(first.key);
    await expect(hand({ text: " " })).resolves.toEqual({ accepted: false });
    await expect(hand({})).rejects.toThrow("translate.panel.translateText requires text");
    expect(usePanel.getState().captured!.text).toBe("Guten Tag");
  });
});
