import { useEffect, useRef } from "react";
import { listen } from "../core";
import { usePageShown } from "./pageShown";

/**
 * Listens to a core event while the component is there and, inside a page, while the page is
 * shown; the handler may change between renders.
 */
export function useCoreEvent<T>(name: string, handler: (payload: T) => void, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  const on = enabled && usePageShown();
  useEffect(() => {
    if (!on) return undefined;
    return listen<T>(name, (payload) => latest.current(payload));
  }, [name, on]);
}
