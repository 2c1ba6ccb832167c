// What the benchmarks share: the figures they report, their turns, and the panel's first-text probe.
import type { Page } from "playwright-core";

export const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)] ?? NaN;
export const percentile = (values: number[], share: number) =>
  [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * share))] ?? NaN;
export const p90 = (values: number[]) => percentile(values, 0.9);

// Each part once a round, the order turned each round so that no part always
// follows the same one.
export async function inTurn(rounds: number, parts: ReadonlyArray<() => Promise<unknown>>): Promise<void> {
  for (let round = 0; round < rounds; round += 1) {
    for (let k = 0; k < parts.length; k += 1) await parts[(round + k) % parts.length]!();
  }
}

// In the panel: resolves with Date.now() once a new run's first text shows;
// `__loadingAt` is when the run was first seen loading.
export const armFirstText = (panel: Page) =>
  panel.evaluate(() => {
    const w = window as unknown as { __firstText?: Promise<number>; __loadingAt?: number };
    w.__loadingAt = undefined;
    w.__firstText = new Promise<number>((resolve) => {
      let sawLoading = false;
      const check = () => {
        const output = document.querySelector('[data-source-view="LLM translator"] output[data-field="live-result"]');
        if (!output) return false;
        if (output.getAttribute("data-status") === "loading" && !sawLoading) {
          sawLoading = true;
          w.__loadingAt = Date.now();
        }
        if (sawLoading && (output.textContent ?? "") !== "") {
          resolve(Date.now());
          return true;
        }
        return false;
      };
      const observer = new MutationObserver(() => check() && observer.disconnect());
      observer.observe(document.body, {
        subtree: true,
        childList: true,
        characterData: true,
        attributes: true,
        attributeFilter: ["data-status"],
      });
    });
  });
