import { describe, expect, it } from "vitest";
import { clipboardBusCommands } from "../../src/app/clipboardBusCommands";

function harness(initial = "") {
  const clipboard = { text: initial };
  const commands = clipboardBusCommands({
    read: async () => clipboard.text,
    write: async (text) => {
      clipboard.text = text;
    },
  });
  const run = (id: string, args: unknown) =>
    commands.find((command) => command.id === id)!.run(args, { sender: "translation" });
  return { clipboard, commands, run };
}

describe("clipboard bus commands", () => {
  it("writes text that a later read gives back", async () => {
    const { run } = harness("before");
    await expect(run("clipboard.read", null)).resolves.toEqual({ text: "before" });
    await expect(run("clipboard.write", { text: "héllo 世界" })).resolves.toEqual({ written: 8 });
    await expect(run("clipboard.read", null)).resolves.toEqual({ text: "héllo 世界" });
  });

  it.each([{ args: {} }, { args: null }, { args: { text: 5 } }])(
    "refuses a write without text ($args) and keeps the clipboard",
    async ({ args }) => {
      const { run, clipboard } = harness("kept");
      await expect(run("clipboard.write", args)).rejects.toThrow("clipboard.write requires text");
      expect(clipboard.text).toBe("kept");
    },
  );

  it("marks the read as sensitive and takes both from the other windows", () => {
    const { commands } = harness();
    expect(commands.map((command) => [command.id, command.sensitive ?? false, command.senders])).toEqual([
      ["clipboard.read", true, ["translation", "capsule", "ocr"]],
      ["clipboard.write", false, ["translation", "capsule", "ocr"]],
    ]);
  });

  it("passes a native failure on", async () => {
    const commands = clipboardBusCommands({
      read: async () => {
        throw new Error("clipboard is locked");
      },
      write: async () => undefined,
    });
    await expect(commands[0]!.run(null, { sender: "ocr" })).rejects.toThrow("clipboard is locked");
  });
});
