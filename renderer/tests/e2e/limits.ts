// Caps for the end-to-end tests, not expectations: on a loaded machine (many
// browsers and compilers at once) one page boot can take a minute. A step
// that hangs still fails, at its cap, with a screenshot where the test takes one.
export const stepLimitMs = 120_000;
export const testLimitMs = 600_000;
