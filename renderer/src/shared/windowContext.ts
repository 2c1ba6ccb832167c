import { createContext, useContext, useEffect, useState } from "react";
import { rendererIdentity, type RendererIdentity } from "../core/identity";
import type { ReadinessCoordinator, ReadinessState } from "../core/readiness";
import type { Route } from "../core/route";

// What every page knows about its window: the route it was opened on and
// its readiness towards the native side.
export interface WindowContextValue {
  readonly route: Route;
  readonly readiness: ReadinessCoordinator;
}

export const WindowContext = createContext<WindowContextValue | null>(null);

export function useWindowContext(): WindowContextValue {
  const value = useContext(WindowContext);
  if (!value) throw new Error("a page rendered outside its window context");
  return value;
}

export function useReadinessState(): ReadinessState {
  const { readiness } = useWindowContext();
  const [state, setState] = useState(readiness.state());
  useEffect(() => {
    setState(readiness.state());
    return readiness.subscribe(setState);
  }, [readiness]);
  return state;
}

// The identity, or the reason there is none.
export function useRendererIdentity(): RendererIdentity | string {
  const [identity, setIdentity] = useState<RendererIdentity | string>("waiting for identity");
  useEffect(() => {
    let live = true;
    rendererIdentity().then(
      (value) => live && setIdentity(value),
      (error: unknown) => live && setIdentity(error instanceof Error ? error.message : String(error)),
    );
    return () => {
      live = false;
    };
  }, []);
  return identity;
}
