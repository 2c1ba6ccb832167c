// The clipboard as other windows reach it through the main window: plain
// text read and written by the native clipboard commands.
import type { BusCommandDefinition } from "../core/bus/commandBus";

export interface ClipboardBusDeps {
  read(): Promise<string>;
  write(text: string): Promise<void>;
}

const otherWindows = ["translation", "capsule", "ocr"] as const;

function textArg(args: unknown): string {
  const text = args && typeof args === "object" ? (args as Record<string, unknown>).text : undefined;
  if (typeof text !== "string") throw new Error("clipboard.write requires text");
  return text;
}

export function clipboardBusCommands(deps: ClipboardBusDeps): BusCommandDefinition[] {
  return [
    {
      id: "clipboard.read",
      senders: otherWindows,
      sensitive: true,
      descriptionKey: "commands.clipboard.read",
      run: async () => ({ text: await deps.read() }),
    },
    {
      id: "clipboard.write",
      senders: otherWindows,
      descriptionKey: "commands.clipboard.write",
      run: async (args) => {
        const text = textArg(args);
        await deps.write(text);
        return { written: text.length };
      },
    },
  ];
}
