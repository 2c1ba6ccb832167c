import { createElement, Suspense, type ComponentType } from "react";
import { renderToString } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { preloadableComponent } from "../../src/core/preloadableComponent";

const Section: ComponentType<{ name: string }> = ({ name }) => createElement("p", null, `section ${name}`);

function draw(component: ComponentType<{ name: string }>): string {
  return renderToString(
    createElement(Suspense, { fallback: createElement("i", null, "waiting") }, createElement(component, { name: "a" })),
  );
}

describe("preloadable component", () => {
  it("draws at once when loaded before its first render, and suspends only when the render came first", async () => {
    const early = preloadableComponent(async () => ({ default: Section }));
    await early.load();
    expect(early.component()).toBe(Section);
    expect(draw(early.component())).toContain("<p>section a</p>");
    expect(draw(early.component())).not.toContain("waiting");

    const late = preloadableComponent(async () => ({ default: Section }));
    const first = late.component();
    expect(draw(first)).toContain("waiting");
    await late.load();
    // The component React saw first stays the one every render gets.
    expect(late.component()).toBe(first);
  });

  it("shares one load between callers and loads again after a failure", async () => {
    let attempts = 0;
    const flaky = preloadableComponent(async () => {
      attempts += 1;
      if (attempts === 1) throw new Error("chunk missing");
      return { default: Section };
    });
    await expect(flaky.load()).rejects.toThrow("chunk missing");
    const [a, b] = await Promise.all([flaky.load(), flaky.load()]);
    expect(a).toBe(Section);
    expect(b).toBe(Section);
    expect(attempts).toBe(2);
  });
});
