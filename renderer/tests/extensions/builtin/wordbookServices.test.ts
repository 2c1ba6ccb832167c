import type { ServerResponse } from "node:http";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { refusedOrigin } from "../../support/refusedOrigin";
import { FakeProvider, type ReceivedRequest } from "./harness/fakeProvider";
import { loadBuiltin, materialisedCapabilityConfig, textInput } from "./builtinFixture";

let fake: FakeProvider;
beforeAll(async () => {
  fake = await FakeProvider.start();
});
afterAll(async () => {
  await fake.close();
});
beforeEach(() => {
  fake.requests.length = 0;
});

function json(res: ServerResponse, value: unknown, status = 200) {
  res.writeHead(status, { "content-type": "application/json" });
  res.end(JSON.stringify(value));
}

describe("anki", () => {
  it("adds a note with the configured deck, note type, fields and tags", async () => {
    fake.respond = (req: ReceivedRequest, res) => {
      const { action } = JSON.parse(req.body) as { action: string };
      const answers: Record<string, unknown> = {
        addNote: 1496198395707,
        deckNames: ["Default", "Words"],
        modelNames: ["Basic", "Cloze"],
        modelFieldNames: ["Front", "Back", "Extra"],
      };
      json(res, { result: answers[action], error: null });
    };
    const endpoint = `${fake.origin}/`;
    const harness = loadBuiltin("anki", { config: { endpoint } });
    await harness.runCapability("add-note", {
      input: { type: "text", text: "serendipity" },
      capabilityConfig: materialisedCapabilityConfig("anki", "add-note", { deckName: "Words", tags: "english, vocab" }),
    });
    expect(JSON.parse(harness.requests[0].body)).toEqual({
      action: "addNote",
      version: 6,
      params: {
        note: {
          deckName: "Words",
          modelName: "Basic",
          fields: { Front: "serendipity", Back: "" },
          tags: ["english", "vocab"],
          options: { allowDuplicate: false },
        },
      },
    });
    expect(await harness.capabilityField("add-note", "deckName", "options", {})).toEqual([
      { value: "Default", label: "Default" },
      { value: "Words", label: "Words" },
    ]);
    await harness.capabilityField("add-note", "frontFieldName", "options", { modelName: "Cloze" });
    expect(JSON.parse(harness.requests.at(-1)!.body)).toEqual({
      action: "modelFieldNames",
      version: 6,
      params: { modelName: "Cloze" },
    });
  });

  it("reports a duplicate, Anki's own refusal and an unreachable Anki", async () => {
    fake.respond = (_req, res) => json(res, { result: null, error: "cannot create note because it is a duplicate" });
    const harness = loadBuiltin("anki", { config: { endpoint: fake.origin } });
    await expect(harness.runCapability("add-note", { input: { type: "text", text: "x" } })).rejects.toMatchObject({
      message: "This note is already in Anki",
      code: "duplicate",
    });
    fake.respond = (_req, res) => json(res, { result: null, error: "deck was not found" });
    await expect(harness.runCapability("add-note", { input: { type: "text", text: "x" } })).rejects.toMatchObject({
      message: "Anki refused the note: deck was not found",
    });
    const offline = loadBuiltin("anki", { config: { endpoint: await refusedOrigin() } });
    await expect(offline.runCapability("add-note", { input: { type: "text", text: "x" } })).rejects.toMatchObject({
      message: "Anki is not reachable. Is Anki running with AnkiConnect?",
    });
  });
});

describe("eudic", () => {
  it("opens the word in Eudic, with the sentence when asked", async () => {
    const harness = loadBuiltin("eudic");
    await harness.runCapability("open", { input: textInput("run away", { context: "They run away fast." }) });
    await harness.runCapability("open", {
      input: textInput("run away", { context: "They run away fast." }),
      capabilityConfig: { openWithContext: true },
    });
    expect(harness.openedUrls).toEqual([
      "eudic://dict/run%20away",
      "eudic://dict/run%20away?context=They%20run%20away%20fast.",
    ]);
  });

  it("finds or creates the word book, then adds the word; a duplicate is fine", async () => {
    const books: Array<{ id: string; name: string }> = [{ id: "0", name: "Other" }];
    let duplicate = false;
    fake.respond = (req, res) => {
      if (req.method === "GET") json(res, { data: books });
      else if (req.path === "/api/open/v1/studylist/category") {
        books.push({ id: "9", name: JSON.parse(req.body).name });
        json(res, { data: books.at(-1) }, 201);
      } else if (duplicate) json(res, { message: "word already exists" }, 400);
      else json(res, { message: "ok" }, 201);
    };
    const harness = loadBuiltin("eudic", { route: fake.route });
    const config = materialisedCapabilityConfig("eudic", "add-to-wordbook", { apiToken: "NIS tok" });
    await harness.runCapability("add-to-wordbook", { input: textInput("apple"), capabilityConfig: config });
    expect(harness.requests.map((r) => `${r.method} ${new URL(r.url).pathname}${new URL(r.url).search}`)).toEqual([
      "GET /api/open/v1/studylist/category?language=en",
      "POST /api/open/v1/studylist/category",
      "POST /api/open/v1/studylist/words",
    ]);
    expect(harness.requests[0].headers.authorization).toBe("NIS tok");
    expect(JSON.parse(harness.requests[1].body)).toEqual({ language: "en", name: "Vel Quist" });
    expect(JSON.parse(harness.requests[2].body)).toEqual({ id: "9", language: "en", words: ["apple"] });
    duplicate = true;
    await harness.runCapability("add-to-wordbook", { input: textInput("apple"), capabilityConfig: config });
    expect(harness.requests).toHaveLength(5);
  });
});

describe("maimemo", () => {
  it("appends to the notepad found by title and remembers its id", async () => {
    let content = "first";
    fake.respond = (req, res) => {
      if (req.path.startsWith("/open/api/v1/notepads?"))
        json(res, { success: true, data: { notepads: [{ id: "np1", title: "Vel Quist" }] } });
      else if (req.method === "GET")
        json(res, {
          success: true,
          data: { notepad: { id: "np1", title: "Vel Quist", content, status: "PUBLISHED", brief: "", tags: [] } },
        });
      else {
        content = JSON.parse(req.body).notepad.content;
        json(res, { success: true, data: {} });
      }
    };
    const harness = loadBuiltin("maimemo", { route: fake.route, config: { apiToken: "mm" } });
    const config = materialisedCapabilityConfig("maimemo", "add-to-notepad", {});
    await harness.runCapability("add-to-notepad", { input: textInput("second"), capabilityConfig: config });
    await harness.runCapability("add-to-notepad", { input: textInput("second"), capabilityConfig: config });
    await harness.runCapability("add-to-notepad", { input: textInput("third"), capabilityConfig: config });
    expect(content).toBe("first\nsecond\nthird");
    expect(harness.requests.filter((r) => r.url.includes("/notepads?"))).toHaveLength(1);
    expect(harness.storageMap.get("notepad-id:Vel Quist")).toBe("np1");
    expect(harness.requests[0].headers.authorization).toBe("Bearer mm");
  });
});

describe("shanbay", () => {
  it("uploads the word and waits for the upload task", async () => {
    let polls = 0;
    fake.respond = (req, res) => {
      if (req.method === "POST") json(res, { task_id: "t-1" });
      else {
        polls += 1;
        json(res, { status: polls < 2 ? "PROCESSING" : "DONE" });
      }
    };
    const harness = loadBuiltin("shanbay", { route: fake.route, immediateTimers: true, config: { authToken: "sb" } });
    await harness.runCapability("add-to-wordbook", {
      input: textInput("apple"),
      capabilityConfig: materialisedCapabilityConfig("shanbay", "add-to-wordbook", {}),
    });
    expect(polls).toBe(2);
    expect(JSON.parse(harness.requests[0].body)).toEqual({ business_id: 6, words: ["apple"] });
    expect(harness.requests[0].headers.cookie).toBe("auth_token=sb");

    fake.respond = (req, res) =>
      json(res, req.method === "POST" ? { task_id: "t-2" } : { status: "FAILED", reason: "unknown word" });
    await expect(
      harness.runCapability("add-to-wordbook", { input: textInput("zzq"), capabilityConfig: {} }),
    ).rejects.toMatchObject({ message: "Shanbay could not add the word" });
    const before = harness.requests.length;
    await harness.runCapability("add-to-wordbook", {
      input: textInput("zzq"),
      capabilityConfig: { pollTaskStatus: false },
    });
    expect(harness.requests.length).toBe(before + 1);
  });
});
