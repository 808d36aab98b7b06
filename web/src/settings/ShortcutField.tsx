// One shortcut capture field. While it listens, the core suspends its own shortcuts and reports
// the held modifiers every 25 ms (the page may not see the Win key itself).
//
// The shortcut is made of the physical keys pressed during the capture (KeyboardEvent.code),
// never of an event's modifier flags or key names: on X11, Alt pressed while Shift is held comes
// as the key "Meta", and the keys after it carry the Meta flag, although no Super key was touched.
import { Text } from "@mantine/core";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { invoke } from "../core";
import { EVENTS } from "../events";
import { formatShortcut, normalizeShortcut } from "../shortcuts";
import { useCoreEvent } from "../ui/useCoreEvent";
import {
  capturePreview,
  isFocusMove,
  mainKeyOfEvent,
  modifierOfKey,
  modifiersDown,
  physicalKey,
  shortcutText,
} from "./shortcutCapture";

export interface ShortcutFieldProps {
  id: string;
  label: string;
  value: string;
  modifierOnly: boolean;
  waitingText: string;
  onAccept: (shortcut: string) => void;
}

/** How many empty modifier reports in a row end a modifier-only capture. */
const EMPTY_REPORTS_TO_ACCEPT = 2;

export function ShortcutField(props: ShortcutFieldProps) {
  const { id, label, value, modifierOnly, waitingText, onAccept } = props;
  const [listening, setListening] = useState(false);
  const [preview, setPreview] = useState("");
  // Every modifier pressed (or reported by the core) during the capture.
  const held = useRef(new Set<string>());
  // The physical modifier keys down now, pressed during the capture.
  const down = useRef(new Set<string>());
  const emptyReports = useRef(0);
  const field = useRef<HTMLDivElement>(null);
  // One capture session of the core: begun when begin_hotkey_capture answered, ended once.
  const session = useRef<{ open: boolean; begun: boolean } | null>(null);

  const updatePreview = () => setPreview(capturePreview(held.current, modifierOnly, waitingText));

  const stop = useCallback(() => {
    const s = session.current;
    session.current = null;
    setListening(false);
    if (!s) return;
    s.open = false;
    if (s.begun) invoke("end_hotkey_capture").catch(() => {});
  }, []);

  const accept = (text: string) => {
    stop();
    onAccept(normalizeShortcut(text));
  };

  const acceptHeldModifiers = () => {
    if (held.current.size === 0) return;
    accept(shortcutText(held.current));
  };

  const start = () => {
    if (session.current) return;
    held.current = new Set();
    down.current = new Set();
    emptyReports.current = 0;
    setPreview(waitingText);
    setListening(true);
    field.current?.focus();
    const s = { open: true, begun: false };
    session.current = s;
    invoke("begin_hotkey_capture")
      .then(() => {
        s.begun = true;
        // Listening ended before the core answered: close the capture at once.
        if (!s.open) invoke("end_hotkey_capture").catch(() => {});
      })
      .catch(() => {});
  };

  // A capture still open when the page goes away is closed.
  useEffect(() => () => stop(), [stop]);

  // Losing the focus ends the capture. Listened to on the element itself: when another program
  // takes the keyboard (its grab of a shortcut whose keys were being pressed), the browser engine
  // of this desktop sends the field a blur but no focusout, and React's onBlur hears only the
  // latter.
  useEffect(() => {
    const element = field.current;
    if (!element) return undefined;
    const onNativeBlur = () => {
      if (session.current) stop();
    };
    element.addEventListener("blur", onNativeBlur);
    return () => element.removeEventListener("blur", onNativeBlur);
  }, [stop]);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!listening) {
      if (e.key === "Enter" || e.key === " ") {
        e.preventDefault();
        start();
      }
      return;
    }
    const pressedModifier = modifierOfKey(e);
    if (pressedModifier) down.current.add(physicalKey(e));
    const mainKey = pressedModifier ? "" : mainKeyOfEvent(e);
    const modifiers = modifiersDown(down.current);
    // Tab and Shift+Tab leave the field as anywhere else, so a keyboard user is never trapped
    // into making Tab a global shortcut; Tab with Ctrl, Alt or Win is still a shortcut.
    if (isFocusMove(mainKey, modifiers)) {
      stop();
      return;
    }
    e.preventDefault();
    e.stopPropagation();
    // Plain Escape: also when the event says no modifier is down although the page missed a
    // release (one made while another program held the keyboard).
    const noModifierFlag = !e.ctrlKey && !e.altKey && !e.shiftKey && !e.metaKey;
    if (mainKey === "Escape" && (modifiers.size === 0 || noModifierFlag)) {
      stop();
      return;
    }
    emptyReports.current = 0;
    if (pressedModifier) {
      held.current.add(pressedModifier);
      updatePreview();
      return;
    }
    accept(shortcutText(held.current, mainKey));
  };

  const onKeyUp = (e: KeyboardEvent<HTMLDivElement>) => {
    if (!listening) return;
    e.preventDefault();
    e.stopPropagation();
    const releasedModifier = modifierOfKey(e);
    if (!releasedModifier) return;
    // A modifier held since before the capture counts too: it was held during it.
    held.current.add(releasedModifier);
    down.current.delete(physicalKey(e));
    updatePreview();
    if (modifierOnly && modifiersDown(down.current).size === 0) acceptHeldModifiers();
  };

  useCoreEvent<unknown>(
    EVENTS.captureModifiers,
    (payload) => {
      const list = Array.isArray(payload) ? payload.filter((m): m is string => typeof m === "string") : [];
      if (list.length > 0) {
        emptyReports.current = 0;
        for (const m of list) held.current.add(m);
        updatePreview();
        return;
      }
      emptyReports.current += 1;
      if (modifierOnly && emptyReports.current >= EMPTY_REPORTS_TO_ACCEPT) acceptHeldModifiers();
    },
    listening,
  );

  const shown = listening ? preview : value.trim() === "" ? "Click to set" : formatShortcut(value);

  return (
    <div>
      <Text size="sm" fw={500} mb={4} id={`${id}-label`}>
        {label}
      </Text>
      <div
        ref={field}
        role="button"
        tabIndex={0}
        aria-labelledby={`${id}-label ${id}-value`}
        aria-pressed={listening}
        className="vo-shortcut-field"
        data-testid={`shortcut-${id}`}
        data-listening={listening || undefined}
        onClick={start}
        onKeyDown={onKeyDown}
        onKeyUp={onKeyUp}
        style={{
          border: `1px solid ${listening ? "#4c6ef5" : "#ced4da"}`,
          boxShadow: listening ? "0 0 0 2px rgba(76, 110, 245, 0.25)" : undefined,
          borderRadius: 8,
          padding: "8px 12px",
          minHeight: 38,
          boxSizing: "border-box",
          background: "#ffffff",
          cursor: "pointer",
          fontFamily: "'JetBrains Mono', ui-monospace, monospace",
          fontSize: 14,
        }}
      >
        <span id={`${id}-value`}>{shown}</span>
      </div>
    </div>
  );
}
