import { useEffect, useRef } from "react";
import { listen } from "../core";

/** Listens to a core event while the component is shown; the handler may change between renders. */
export function useCoreEvent<T>(name: string, handler: (payload: T) => void, enabled = true): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    if (!enabled) return undefined;
    return listen<T>(name, (payload) => latest.current(payload));
  }, [name, enabled]);
}
