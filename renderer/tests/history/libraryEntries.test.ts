import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { log } from "../../src/core/log";
import {
  batchDeleteEntries,
  listEntries,
  mergeSnapshots,
  settleLibraryEntry,
  textUnitOf,
  upsertEntry,
  type LibraryContext,
  type LibrarySnapshotElement,
} from "../../src/history/libraryEntries";
import {
  hasNativeClientDatabase,
  openNativeClientDatabase,
  type NativeClientDatabase,
} from "../support/nativeClientDatabase";
import { snapshotFor } from "./historyFixtures";

const element = (service: string, text: string): LibrarySnapshotElement => ({
  ...snapshotFor(service),
  results: [{ type: "text", text }],
});

describe("library text units and snapshot merge", () => {
  it("classifies words, phrases and sentences", () => {
    const cases: Array<[string, string]> = [
      ["hello", "word"],
      ["hello world", "phrase"],
      ["a".repeat(31), "phrase"],
      ["a".repeat(30), "word"],
      ["b ".repeat(40) + "c", "sentence"],
    ];
    for (const [text, unit] of cases) expect(textUnitOf(text), text).toBe(unit);
  });

  it("replaces a stored service in place and appends a new one", () => {
    const stored = [
      { ...element("a", "old a"), addedAt: 1 },
      { ...element("b", "old b"), addedAt: 1 },
    ];
    const merged = mergeSnapshots(stored, [element("c", "new c"), element("a", "new a")], 99);
    expect(merged.map((m) => [m.capabilityInstanceRefKey, m.results[0]!.text, m.addedAt])).toEqual([
      ["capability-ref:v1:a", "new a", 99],
      ["capability-ref:v1:b", "old b", 1],
      ["capability-ref:v1:c", "new c", 99],
    ]);
  });
});

describe.skipIf(!hasNativeClientDatabase)("vocabulary library on the client database", () => {
  let db: NativeClientDatabase;
  let now = Date.UTC(2026, 11, 10, 12);
  let changes: string[];
  let settings: Record<string, unknown>;
  let context: LibraryContext;
  beforeEach(async () => {
    db = await openNativeClientDatabase();
    changes = [];
    settings = {};
    context = {
      db,
      nowMs: () => now,
      notifyChanged: (change) => void changes.push(change.op),
      setting: (key) => settings[key],
    };
  });
  afterEach(async () => {
    await db.close();
  });

  it("debounces an automatic add within the hour and still raises the seen count", async () => {
    const first = await upsertEntry(context, {
      text: "cat",
      sourceLang: "en",
      targetLang: "fr",
      mode: "translate",
      addedBy: "auto",
      snapshot: [element("a", "chat")],
    });
    expect(first).toMatchObject({
      isNew: true,
      debounced: false,
      entry: { textUnit: "word", seenCount: 1, providerRefKey: "capability-ref:v1:a" },
    });
    now += 60_000;
    const again = await upsertEntry(context, {
      text: " cat ",
      sourceLang: "en",
      targetLang: "fr",
      mode: "translate",
      addedBy: "auto",
    });
    expect(again).toMatchObject({ isNew: false, debounced: true, entry: { seenCount: 2 } });
    now += 3600_000;
    expect(
      (
        await upsertEntry(context, {
          text: "cat",
          sourceLang: "en",
          targetLang: "fr",
          mode: "translate",
          addedBy: "auto",
        })
      ).debounced,
    ).toBe(false);
    expect(changes).toEqual(["create", "update", "update"]);
  });

  it("settles only within the auto-save settings but always refreshes an existing entry", async () => {
    settings["library.autoSaveTranslate"] = true;
    settings["library.autoSaveMaxLength"] = 5;
    await settleLibraryEntry(context, {
      text: "far too long",
      sourceLang: null,
      targetLang: "fr",
      mode: "translate",
      services: [element("a", "x")],
    });
    expect((await listEntries(context)).total).toBe(0);
    await settleLibraryEntry(context, {
      text: "dog",
      sourceLang: null,
      targetLang: "fr",
      mode: "translate",
      services: [element("a", "chien")],
    });
    await upsertEntry(context, {
      text: "a long manual phrase",
      sourceLang: null,
      targetLang: "fr",
      mode: "translate",
      addedBy: "manual",
    });
    await settleLibraryEntry(context, {
      text: "a long manual phrase",
      sourceLang: null,
      targetLang: "fr",
      mode: "translate",
      services: [element("b", "une phrase")],
    });
    const list = await listEntries(context, { sort: "alpha" });
    expect(list.items.map((entry) => [entry.text, entry.addedBy, entry.snapshot?.length ?? 0])).toEqual([
      ["a long manual phrase", "manual", 1],
      ["dog", "auto", 1],
    ]);
    settings["library.autoSaveTranslate"] = false;
    await settleLibraryEntry(context, {
      text: "bird",
      sourceLang: null,
      targetLang: "fr",
      mode: "translate",
      services: [element("a", "oiseau")],
    });
    expect((await listEntries(context)).total).toBe(2);
  });

  it("searches literally, filters and deletes a batch in one transaction", async () => {
    for (const text of ["a_b", "axb", "50%", "500"])
      await upsertEntry(context, { text, sourceLang: null, targetLang: "fr", mode: "translate", addedBy: "manual" });
    const cases: Array<[string, string[]]> = [
      ["a_b", ["a_b"]],
      ["50%", ["50%"]],
      ["5", ["500", "50%"]],
    ];
    for (const [search, texts] of cases)
      expect(
        (await listEntries(context, { filters: { search }, sort: "alpha" })).items.map((e) => e.text).sort(),
        search,
      ).toEqual([...texts].sort());
    const ids = (await listEntries(context)).items.map((entry) => entry.id);
    expect(await batchDeleteEntries(context, ids.slice(0, 3))).toBe(3);
    expect((await listEntries(context)).total).toBe(1);
    expect(changes.at(-1)).toBe("delete");
  });

  it("logs an unsent change notice and an unreadable snapshot with their operation and stage", async () => {
    const degraded = vi.spyOn(log, "degraded").mockImplementation(() => {});
    try {
      const refusing: LibraryContext = {
        ...context,
        notifyChanged: async () => Promise.reject(new Error("bus closed")),
      };
      const { entry } = await upsertEntry(refusing, {
        text: "owl",
        sourceLang: null,
        targetLang: "fr",
        mode: "translate",
        addedBy: "manual",
        snapshot: [element("a", "hibou")],
      });
      await db.execute("UPDATE library_entries SET snapshot = ? WHERE id = ?", ["{not json", entry.id]);
      const [listed] = (await listEntries(context)).items;
      expect(listed?.snapshot).toBeNull();
      expect(degraded.mock.calls).toEqual([
        ["[library.runtime.degraded]", { operation: "create", stage: "broadcast-change" }],
        ["[library.runtime.degraded]", { stage: "snapshot-parse" }],
      ]);
    } finally {
      degraded.mockRestore();
    }
  });
});
