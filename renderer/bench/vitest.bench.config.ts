import { defineConfig } from "vitest/config";

// The benchmarks that drive the real program: plain runs that report figures.
export default defineConfig({
  test: { include: ["bench/**/*.bench.ts"], testTimeout: 300_000, hookTimeout: 120_000 },
});
