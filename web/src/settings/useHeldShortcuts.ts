// Which shortcuts in force another program holds now, as the core finds them each time it is asked.
import { useCallback, useEffect, useRef, useState } from "react";
import { invoke } from "../core";
import { EVENTS } from "../events";
import { useCoreEvent } from "../ui/useCoreEvent";

/**
 * How long an answer stands before the core is asked again. Another program takes or lets go of a
 * shortcut at any time (a launcher started or quit), and the core only finds out by looking.
 */
export const HELD_SHORTCUTS_POLL_MS = 2000;

/** Whether the document is on the screen: a hidden or closed main window asks nothing. */
function useDocumentVisible(): boolean {
  const [visible, setVisible] = useState(() => document.visibilityState !== "hidden");
  useEffect(() => {
    const follow = () => setVisible(document.visibilityState !== "hidden");
    document.addEventListener("visibilitychange", follow);
    return () => document.removeEventListener("visibilitychange", follow);
  }, []);
  return visible;
}

export interface HeldShortcuts {
  /** The core's texts, "Paste last (Ctrl+Alt+K) is already in use by another program", in label order. */
  held: string[];
  /** Asks again at once (a report came in). */
  askNow: () => void;
}

/**
 * While `shown` (and the window is on the screen) the core is asked at once, then again
 * HELD_SHORTCUTS_POLL_MS after each answer, and at once whenever the settings change; one
 * question at a time. A failed question keeps the last answer.
 */
export function useHeldShortcuts(shown: boolean): HeldShortcuts {
  const visible = useDocumentVisible();
  const active = shown && visible;
  const [held, setHeld] = useState<string[]>([]);
  const activeRef = useRef(active);
  activeRef.current = active;
  const asking = useRef(false);
  const askAgain = useRef(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const ask = useCallback(async () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    if (asking.current) {
      askAgain.current = true;
      return;
    }
    asking.current = true;
    do {
      askAgain.current = false;
      try {
        const answer = await invoke<unknown>("shortcuts_held_elsewhere");
        if (activeRef.current && Array.isArray(answer)) {
          const texts = answer.filter((t): t is string => typeof t === "string");
          setHeld((current) => (sameTexts(current, texts) ? current : texts));
        }
      } catch {
        // The last answer stands.
      }
    } while (askAgain.current && activeRef.current);
    asking.current = false;
    if (activeRef.current) timer.current = setTimeout(() => void ask(), HELD_SHORTCUTS_POLL_MS);
  }, []);

  useEffect(() => {
    if (!active) return undefined;
    activeRef.current = true;
    void ask();
    return () => {
      // Also on unmount: an answer still under way then sets nothing and asks no more.
      activeRef.current = false;
      if (timer.current !== null) clearTimeout(timer.current);
      timer.current = null;
    };
  }, [active, ask]);

  const askNow = useCallback(() => {
    if (activeRef.current) void ask();
  }, [ask]);
  useCoreEvent(EVENTS.configChanged, askNow);

  return { held, askNow };
}

function sameTexts(a: string[], b: string[]): boolean {
  return a.length === b.length && a.every((t, i) => t === b[i]);
}
