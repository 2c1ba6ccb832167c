// How long a unit test waits for work it started to land: long enough for a
// loaded machine (vi.waitFor's own second is not), short enough to fail clearly.
export const settles = { timeout: 10_000 } as const;
