// Whether the page a component belongs to is the one the main window shows. The frame keeps every
// page it has shown once and hides the others, so a page is made once and lives on: what it did
// when it was made it now does each time it is shown again.
import { createContext, useContext, useEffect, useRef } from "react";

/** Provided by the frame around each page; outside any page (the frame, the pill) it is true. */
export const PageShownContext = createContext(true);

export function usePageShown(): boolean {
  return useContext(PageShownContext);
}

/**
 * Runs `effect` each time the page is shown (at once when it is shown as it is made) and its
 * cleanup when the page is hidden again; the effect may change between renders.
 */
export function useWhenShown(effect: () => void | (() => void)): void {
  const shown = usePageShown();
  const latest = useRef(effect);
  latest.current = effect;
  useEffect(() => (shown ? latest.current() : undefined), [shown]);
}

/**
 * True while the page is shown and false once it is hidden or gone: an answer that comes back
 * after the user left the page changes nothing there (the page reads afresh when it is shown).
 */
export function useShownRef(): { readonly current: boolean } {
  const shown = usePageShown();
  const ref = useRef(shown);
  useEffect(() => {
    ref.current = shown;
    return () => {
      ref.current = false;
    };
  }, [shown]);
  return ref;
}
