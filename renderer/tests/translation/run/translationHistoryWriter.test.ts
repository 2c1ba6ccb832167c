import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { HistoryWriteQueue } from "../../../src/history/historyWriteQueue";
import { RunHistory, type SourceDescription } from "../../../src/translation/run/translationHistoryWriter";
import {
  hasNativeClientDatabase,
  openNativeClientDatabase,
  type NativeClientDatabase,
} from "../../support/nativeClientDatabase";

const stage: SourceDescription = {
  id: "capability-ref:v1:llm",
  capabilityInstanceRefKey: "capability-ref:v1:llm",
  serviceInstanceId: "builtin.llm#default",
  extensionId: "builtin.llm",
  capabilityId: "translate",
  name: "LLM translator",
  capabilityDisplayName: "Translate",
  capabilityInstance: { model: "m" },
};

describe.skipIf(!hasNativeClientDatabase)("a run's history on the client database", () => {
  let db: NativeClientDatabase;
  let added: string[];
  const sink = () => ({
    db,
    queue: new HistoryWriteQueue({
      schedule: () => () => {},
      notify: () => {},
      translate: (key: string) => key,
      log: () => {},
    }),
    library: { db, setting: () => undefined },
    notifyAdded: (id: string) => void added.push(id),
    log: () => {},
  });
  beforeEach(async () => {
    db = await openNativeClientDatabase();
    added = [];
  });
  afterEach(async () => {
    await db.close();
  });

  const run = (correlationId: string) =>
    new RunHistory(
      sink(),
      {
        correlationId,
        text: "Hello  world",
        sourceLang: null,
        targetLang: "fr",
        operation: "translate",
        startedAtMs: 1_000,
      },
      async () => "hash-1",
      () => 1_250,
    );

  it("writes a finished result once, eagerly, and a later run of the same text reuses it", async () => {
    const first = run("c1");
    const done = { status: "done" as const, results: [{ type: "text", text: "Bonjour le monde" }], failure: null };
    expect(await first.write(stage, done, "eager")).toBe("persisted");
    expect(await first.write(stage, done, "final")).toBe("skipped");
    expect(added).toHaveLength(1);
    const cached = await run("c2").cached(stage);
    expect(cached).toMatchObject({
      status: "done",
      fromHistory: true,
      results: [{ type: "text", text: "Bonjour le monde" }],
    });
    expect(await db.select("SELECT duration_ms FROM (SELECT value AS duration_ms FROM runtime_metric_facts)")).toEqual([
      { duration_ms: 250 },
    ]);
  });

  it("keeps failures for the final write only, and never writes a done result without content", async () => {
    const history = run("c3");
    const failed = { status: "error" as const, results: [], failure: { message: "Invalid API key" } };
    expect(await history.write(stage, failed, "eager")).toBe("skipped");
    expect(await history.write(stage, failed, "final")).toBe("persisted");
    expect(await run("c4").write(stage, { status: "done", results: [], failure: null }, "final")).toBe("skipped");
    expect(await db.select("SELECT result_status, config_hash FROM processing_results")).toEqual([
      { result_status: "error", config_hash: null },
    ]);
    expect(await run("c5").cached(stage)).toBeNull();
  });

  // The lookup runs before the request leaves: for a new text it only reads,
  // and the text's row comes with the run's record.
  it("looks a new text up without storing it, and stores it with the run's record", async () => {
    const history = run("c8");
    expect(await history.cached(stage)).toBeNull();
    expect(
      await history.cached({ ...stage, id: "other", capabilityInstanceRefKey: "capability-ref:v1:other" }),
    ).toBeNull();
    expect(await db.select("SELECT COUNT(*) AS n FROM text_sources")).toEqual([{ n: 0 }]);
    const done = { status: "done" as const, results: [{ type: "text", text: "Bonjour le monde" }], failure: null };
    expect(await history.write(stage, done, "eager")).toBe("persisted");
    expect(added).toHaveLength(1);
    expect(
      await db.select(
        "SELECT s.text AS text, r.operation AS operation FROM processing_results r JOIN text_sources s ON s.id = r.source_id",
      ),
    ).toEqual([{ text: "Hello  world", operation: "translate" }]);
    expect(await run("c9").cached(stage)).toMatchObject({ status: "done", fromHistory: true });
  });

  it("names the language a detector found for a run asked without one", async () => {
    const history = run("c6");
    history.adoptDetectedSourceLang("fr");
    history.adoptDetectedSourceLang("de");
    const done = { status: "done" as const, results: [{ type: "text", text: "Hallo Welt" }], failure: null };
    expect(await history.write(stage, done, "final")).toBe("persisted");
    const given = new RunHistory(
      sink(),
      {
        correlationId: "c7",
        text: "Guten Tag",
        sourceLang: "de",
        targetLang: "fr",
        operation: "translate",
        startedAtMs: 1_000,
      },
      async () => "hash-1",
      () => 1_250,
    );
    given.adoptDetectedSourceLang("en");
    expect(await given.write(stage, done, "final")).toBe("persisted");
    expect(await db.select("SELECT source_lang FROM processing_results ORDER BY source_lang")).toEqual([
      { source_lang: "de" },
      { source_lang: "fr" },
    ]);
  });

  it("writes a reused result again as a cache hit with its stored values and no duration", async () => {
    const done = { status: "done" as const, results: [{ type: "text", text: "Bonjour le monde" }], failure: null };
    expect(await run("c8").write(stage, done, "eager")).toBe("persisted");
    const reused = await run("c9").cached(stage);
    expect(await run("c9").write(stage, reused!, "cache-hit")).toBe("persisted");
    expect(await db.select("SELECT execution_path FROM runtime_runs ORDER BY execution_path")).toEqual([
      { execution_path: "cache" },
      { execution_path: "runtime" },
    ]);
    // Only the first run was timed: the reuse carries no duration of its own.
    expect(await db.select("SELECT value FROM runtime_metric_facts")).toHaveLength(1);
    expect(added).toHaveLength(2);
  });
});
