// Modules loaded on demand, by identifier: each loads once per document and
// every later caller shares that load. A failed load is forgotten, so a
// retry loads again.
export type ModuleId = "main-app" | "light-window-entry" | "upgrade-acceptance-runtime" | (string & {});

const loads = new Map<string, Promise<unknown>>();

export function loadModule<T>(id: ModuleId, load: () => Promise<T>): Promise<T> {
  let pending = loads.get(id) as Promise<T> | undefined;
  if (!pending) {
    pending = Promise.resolve()
      .then(load)
      .catch((error: unknown) => {
        loads.delete(id);
        throw error;
      });
    loads.set(id, pending);
  }
  return pending;
}

// Starts lazy imports now so that their chunks are fetched side by side.
export function preloadLazy(loaders: ReadonlyArray<() => Promise<unknown>>): Promise<void> {
  return Promise.all(loaders.map((load) => load())).then(() => undefined);
}
