// What the status pill shows for each display phase: its label, its hints and its colours.
import type { Hotkeys } from "../types";
import { formatShortcut } from "../shortcuts";

export const DEFAULT_HOTKEYS: Hotkeys = {
  pushToTalk: "Ctrl+Win",
  handsFree: "Ctrl+Win+Space",
  pasteLast: "Shift+Alt+Z",
  cancel: "Escape",
};

export interface PillHint {
  action: string;
  /** Shortcut text, or a fixed word ("Space", "updated", "your microphone"). */
  keys: string;
}

function orDefault(message: string, fallback: string): string {
  return message.trim() === "" ? fallback : message;
}

export function pillLabel(phase: string, message: string): string {
  switch (phase) {
    case "recording":
      return "Listening";
    case "processing":
      return "Transcribing";
    case "done":
      return "Done";
    case "learned":
      return orDefault(message, "Learned");
    case "empty":
      return orDefault(message, "No speech detected");
    case "mic_muted":
      return "Mic muted";
    case "error":
      return orDefault(message, "Error");
    default:
      return "Idle";
  }
}

export function pillHints(phase: string, recordSource: string | null, hotkeys: Hotkeys): PillHint[] {
  switch (phase) {
    case "recording":
      return recordSource === "handsfree"
        ? [{ action: "Stop", keys: hotkeys.handsFree }]
        : [{ action: "Hands-free", keys: "Space" }];
    case "processing":
      return [{ action: "Cancel", keys: hotkeys.cancel }];
    case "done":
      return [{ action: "Paste", keys: hotkeys.pasteLast }];
    case "learned":
      return [{ action: "Vocabulary", keys: "updated" }];
    case "mic_muted":
      return [{ action: "Unmute", keys: "your microphone" }];
    case "empty":
    case "error":
      return [];
    default:
      return [{ action: "Dictate", keys: hotkeys.pushToTalk }];
  }
}

/** The keys as the hint row writes them; the microphone hint is a phrase, not a shortcut. */
export function hintKeysText(hint: PillHint): string {
  return hint.keys === "your microphone" ? hint.keys : formatShortcut(hint.keys);
}

export function pillAccessibleName(label: string, hints: PillHint[]): string {
  if (hints.length === 0) return label;
  return `${label} — ${hints.map((h) => `${h.action} ${hintKeysText(h)}`).join(" · ")}`;
}

/** The hover stack shows in every phase but idle, and in idle only while the pointer is over the pill. */
export function pillStackVisible(phase: string, hovered: boolean): boolean {
  return phase !== "idle" || hovered;
}

export function pillPulses(phase: string): boolean {
  return phase === "recording" || phase === "processing";
}

export interface PillColours {
  mark: string;
  chip: string;
  /** The chip's text, at least 4.5:1 on the chip. */
  chipText: string;
  /** The mark's icon colour on the idle mark's dark navy ground. */
  icon: string;
}

const NAVY = "#0f1b33";
const RED = "#e5484d";
const DARK_RED = "#8e1b1f";
const CYAN = "#22d3ee";
const AMBER = "#f0a020";
const AMBER_INK = "#1a1200";
// The marks keep their bright hues; the chips under white text are the same hues, deeper.
const RED_CHIP = "#d03a40";
const GREEN_CHIP = "#237a37";
const BLUE_CHIP = "#2563eb";
const SLATE = "#64748b";

export function pillColours(phase: string): PillColours {
  switch (phase) {
    case "recording":
      return { mark: RED, chip: RED_CHIP, chipText: "#ffffff", icon: "#ffffff" };
    case "processing":
      return { mark: AMBER, chip: AMBER, chipText: AMBER_INK, icon: AMBER_INK };
    case "done":
      return { mark: "#2f9e44", chip: GREEN_CHIP, chipText: "#ffffff", icon: "#ffffff" };
    case "learned":
      return { mark: "#3b82f6", chip: BLUE_CHIP, chipText: "#ffffff", icon: "#ffffff" };
    case "empty":
      return { mark: SLATE, chip: SLATE, chipText: "#ffffff", icon: "#ffffff" };
    case "mic_muted":
    case "error":
      return { mark: DARK_RED, chip: RED_CHIP, chipText: "#ffffff", icon: "#ffffff" };
    default:
      return { mark: NAVY, chip: NAVY, chipText: CYAN, icon: CYAN };
  }
}

export function learnedMessage(term: string, misspelling: string): string {
  const t = term.trim();
  const m = misspelling.trim();
  return m === "" ? `Learned “${t}”` : `Learned “${t}” (was “${m}”)`;
}
