// The capsule's notices of the lookup shortcut, bound to their presses: a
// newer press puts an older notice away and refuses its late arrival, a
// press's end dismisses its own "recognizing" (and a late one), and a notice
// a bus command carries is read field by field.
import { describe, expect, it } from "vitest";
import { createFeedbackBook, readFeedback } from "../../src/pages/capsule/cursorLookupFeedback";

const token = (revision: number, interactionId = "i-1") => ({ interactionId, revision });
const notice = (revision: number, kind: "recognizing" | "no_text" | "failure" = "recognizing", interactionId = "i-1") =>
  readFeedback(
    { cursorLookupInteractionToken: token(revision, interactionId), kind, messageKey: "cursorWord.toast.recognizing" },
    "test",
  );

describe("the lookup shortcut's notices in the capsule", () => {
  it("keep only the newest press's notice", () => {
    const book = createFeedbackBook();
    expect(book.show(notice(1))).toBe("accepted");
    // The next press puts the first one's notice away and refuses it arriving late.
    expect(book.invalidateOlder(token(2))).toBe(true);
    expect(book.shown).toBeNull();
    expect(book.show(notice(1, "no_text"))).toBe("stale");
    expect(book.show(notice(2))).toBe("accepted");
    expect(book.show(notice(1, "failure", "i-0"))).toBe("stale");
    // Invalidating for the press shown now leaves it.
    expect(book.invalidateOlder(token(2))).toBe(false);
    expect(book.shown?.token).toEqual(token(2));
  });

  it("dismiss a press's notice when it ends, and refuse its late recognizing but not its outcome", () => {
    const book = createFeedbackBook();
    book.show(notice(3));
    expect(book.dismiss(token(3, "other"))).toBe(false);
    expect(book.dismiss(token(3))).toBe(true);
    expect(book.show(notice(3)), "a recognizing after the end").toBe("stale");
    // The presentation put away (nothing found), then its "no text".
    expect(book.invalidatePresentation(token(3))).toBe(false);
    expect(book.show(notice(3, "no_text"))).toBe("accepted");
    expect(book.invalidatePresentation(token(3))).toBe(true);
    expect(book.shown).toBeNull();
  });

  it("forget a notice the capsule closed itself", () => {
    const book = createFeedbackBook();
    const shown = notice(1);
    book.show(shown);
    book.closed(shown);
    expect(book.shown).toBeNull();
    expect(book.dismiss(token(1))).toBe(false);
  });

  it("read only well-formed notices", () => {
    const valid = {
      cursorLookupInteractionToken: token(1),
      kind: "no_text",
      messageKey: "cursorWord.toast.noText",
      supportingKey: "cursorWord.toast.noTextHint",
      language: "en-US",
      actions: [{ id: "ocr_settings", labelKey: "cursorWord.toast.modifyOcrSettings" }],
      at: { x: 10, y: 20 },
    };
    expect(readFeedback(valid, "show")).toEqual({ ...valid, token: token(1), cursorLookupInteractionToken: undefined });
    const broken: Array<[string, Record<string, unknown>, string]> = [
      ["no token", { ...valid, cursorLookupInteractionToken: undefined }, "requires a cursorLookupInteractionToken"],
      ["an unknown kind", { ...valid, kind: "shout" }, "unknown kind"],
      ["a message that is no key", { ...valid, messageKey: "<b>hi</b>" }, "requires a messageKey"],
      ["an unknown action", { ...valid, actions: [{ id: "format_disk", labelKey: "x" }] }, "no {id, labelKey}"],
    ];
    for (const [name, args, error] of broken) expect(() => readFeedback(args, "show"), name).toThrow(error);
  });
});
