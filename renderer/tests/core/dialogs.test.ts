import { afterEach, describe, expect, it, vi } from "vitest";

// The dialog service as the page's bridge reaches it.
function installDialogService(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const calls: Array<{ cmd: string; args: Record<string, unknown> }> = [];
  vi.stubGlobal("window", {
    __VELQUIST_INTERNALS__: {
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        calls.push({ cmd, args });
        const answer = answers[cmd];
        if (!answer) throw `unexpected ${cmd}`;
        return answer(args);
      },
      listen: async () => async () => {},
    },
  });
  return calls;
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

describe("dialogs", () => {
  it("asks with the button set of each form and reads the button the user chose", async () => {
    const cases = [
      { form: "ask", buttons: "YesNo", answer: "Yes", expected: true },
      { form: "ask", buttons: "YesNo", answer: "No", expected: false },
      { form: "confirm", buttons: "OkCancel", answer: "Ok", expected: true },
      { form: "confirm", buttons: "OkCancel", answer: "Cancel", expected: false },
      { form: "message", buttons: "Ok", answer: "Ok", expected: undefined },
    ] as const;
    for (const row of cases) {
      const calls = installDialogService({ "plugin:dialog|message": () => row.answer });
      const dialogs = await import("../../src/core/dialogs");
      const answered = await dialogs[row.form]("Delete the list?", { title: "Library", kind: "warning" });
      expect(answered, `${row.form} answered ${row.answer}`).toBe(row.expected);
      expect(calls).toEqual([
        {
          cmd: "plugin:dialog|message",
          args: { message: "Delete the list?", buttons: row.buttons, title: "Library", kind: "warning" },
        },
      ]);
      vi.resetModules();
    }
  });

  it("gives the save dialog's path, null for a cancel, and passes the options as given", async () => {
    const options = { defaultPath: "notes.txt", filters: [{ name: "Text", extensions: ["txt"] }] };
    for (const answer of ["/home/user/Documents/notes.txt", null]) {
      const calls = installDialogService({ "plugin:dialog|save": () => answer });
      const { save } = await import("../../src/core/dialogs");
      expect(await save(options)).toBe(answer);
      expect(calls).toEqual([{ cmd: "plugin:dialog|save", args: { options } }]);
      vi.resetModules();
    }
  });

  it("fails as the service failed", async () => {
    installDialogService({
      "plugin:dialog|message": () => {
        throw "Command plugin:dialog|message not allowed by ACL";
      },
    });
    const { confirm } = await import("../../src/core/dialogs");
    await expect(confirm("Go on?")).rejects.toBe("Command plugin:dialog|message not allowed by ACL");
  });
});
