// Opening the OCR window with a text: a window whose page never takes the
// text is asked again for a while, then the failure is logged with the
// fragment as a field.
import { afterEach, describe, expect, it, vi } from "vitest";
import { CommandBus } from "../../src/core/bus/commandBus";
import { MemoryBusNetwork } from "../support/memoryBus";

const asked: string[] = [];
vi.mock("../../src/core/bridge", async (original) => ({
  ...(await original<typeof import("../../src/core/bridge")>()),
  invoke: async (command: string) => {
    asked.push(command);
    return 7;
  },
}));

const { openTextInOcrWindow } = await import("../../src/shared/ocrWindowHandOver");

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("the OCR window handover", () => {
  it("logs a text the window never took with its fragment", async () => {
    const logged: unknown[][] = [];
    vi.spyOn(console, "warn").mockImplementation((text: unknown, fields: unknown) => {
      if (typeof text === "string" && text.startsWith("[ocr-window]")) logged.push([text, fields]);
    });
    vi.useFakeTimers();
    const bus = new CommandBus("main", new MemoryBusNetwork().transport("main"));
    const opened = openTextInOcrWindow(bus, { id: "f-1", text: "fox" });
    await vi.runAllTimersAsync();
    await opened;
    expect(asked).toEqual(["ensureOcrWindow", "showOcrWindow"]);
    expect(logged).toEqual([
      ["[ocr-window] the window did not take the text semanticKind=degraded", { fragment: "f-1" }],
    ]);
  });
});
