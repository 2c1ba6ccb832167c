import { describe, expect, it } from "vitest";
import { installRevealAnswers, type RevealAnswerHost } from "../../src/app/singleInstanceReveal";

function host(pending: string[], generation: Promise<number>) {
  const acknowledged: Array<[string, number]> = [];
  const failures: string[] = [];
  let announce: (requestId: string) => void = () => {};
  const answers: RevealAnswerHost = {
    listenChallenges: async (handler) => {
      announce = handler;
    },
    pendingChallenges: async () => pending,
    acknowledge: async (requestId, navigationGeneration) => {
      if (requestId === "refused") throw new Error("no such challenge");
      acknowledged.push([requestId, navigationGeneration]);
    },
    interactiveGeneration: () => generation,
    degraded: (line) => failures.push(line),
  };
  return { answers, acknowledged, failures, announce: (id: string) => announce(id) };
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

describe("single-instance reveal answers", () => {
  it("answers announced and waiting challenges with the interactive generation", async () => {
    const cases = [
      { name: "one waiting", pending: ["a"], announced: [], expected: [["a", 3]] },
      { name: "one announced", pending: [], announced: ["b"], expected: [["b", 3]] },
      {
        name: "both",
        pending: ["a"],
        announced: ["b"],
        expected: [
          ["b", 3],
          ["a", 3],
        ],
      },
    ];
    for (const c of cases) {
      const h = host(c.pending, Promise.resolve(3));
      await installRevealAnswers(h.answers);
      c.announced.forEach(h.announce);
      await settle();
      await settle();
      expect(h.acknowledged.sort(), c.name).toEqual(c.expected.sort());
    }
  });

  it("waits until the document is interactive before it answers", async () => {
    let interactive: (generation: number) => void = () => {};
    const h = host([], new Promise<number>((resolve) => (interactive = resolve)));
    await installRevealAnswers(h.answers);
    h.announce("early");
    await settle();
    expect(h.acknowledged).toEqual([]);
    interactive(7);
    await settle();
    await settle();
    expect(h.acknowledged).toEqual([["early", 7]]);
  });

  it("logs a refused acknowledgement and goes on", async () => {
    const h = host(["refused", "next"], Promise.resolve(1));
    await installRevealAnswers(h.answers);
    await settle();
    await settle();
    await settle();
    expect(h.failures).toEqual(["[single-instance] pending reveal acknowledgement failed"]);
    expect(h.acknowledged).toEqual([["next", 1]]);
  });

  it("names an announced challenge's refusal apart from a waiting one's", async () => {
    const h = host([], Promise.resolve(1));
    await installRevealAnswers(h.answers);
    h.announce("refused");
    h.announce("later");
    await settle();
    await settle();
    expect(h.failures).toEqual(["[single-instance] reveal acknowledgement failed"]);
    expect(h.acknowledged).toEqual([["later", 1]]);
  });

  it("logs a list of waiting challenges it cannot read as a pending failure", async () => {
    const h = host([], Promise.resolve(1));
    h.answers.pendingChallenges = async () => {
      throw new Error("no list");
    };
    await installRevealAnswers(h.answers);
    await settle();
    await settle();
    expect(h.failures).toEqual(["[single-instance] pending reveal acknowledgement failed"]);
  });
});
