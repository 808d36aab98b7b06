// Pure parts of the shortcut capture: naming keys and writing the held modifiers.
import { formatShortcut } from "../shortcuts";

export type Modifier = "Ctrl" | "Alt" | "Shift" | "Win";
export const MODIFIER_ORDER: Modifier[] = ["Ctrl", "Alt", "Shift", "Win"];

/** The modifier a key is, by its KeyboardEvent key; null for every other key. */
export function modifierOfKey(key: string): Modifier | null {
  switch (key) {
    case "Control":
      return "Ctrl";
    case "Alt":
      return "Alt";
    case "Shift":
      return "Shift";
    case "Meta":
    case "OS":
    case "Super":
    case "Hyper":
      return "Win";
    default:
      return null;
  }
}

export interface ModifierFlags {
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

export function modifiersOfEvent(e: ModifierFlags): Modifier[] {
  const out: Modifier[] = [];
  if (e.ctrlKey) out.push("Ctrl");
  if (e.altKey) out.push("Alt");
  if (e.shiftKey) out.push("Shift");
  if (e.metaKey) out.push("Win");
  return out;
}

export function anyModifierHeld(e: ModifierFlags): boolean {
  return e.ctrlKey || e.altKey || e.shiftKey || e.metaKey;
}

/** A bare Tab or Shift+Tab: the keys that move the focus on, never a shortcut. */
export function isFocusMove(e: ModifierFlags & { key: string }): boolean {
  return e.key === "Tab" && !e.ctrlKey && !e.altKey && !e.metaKey;
}

/** The main key's name in a shortcut text. */
export function mainKeyName(key: string): string {
  if (key === " ") return "Space";
  if (key.startsWith("Arrow")) return key.slice("Arrow".length);
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

export function orderedModifiers(held: Iterable<string>): Modifier[] {
  const set = new Set(held);
  return MODIFIER_ORDER.filter((m) => set.has(m));
}

export function shortcutText(held: Iterable<string>, mainKey?: string): string {
  const parts: string[] = orderedModifiers(held);
  if (mainKey) parts.push(mainKey);
  return parts.join("+");
}

export function capturePreview(held: Iterable<string>, modifierOnly: boolean, waitingText: string): string {
  const mods = orderedModifiers(held);
  if (mods.length === 0) return waitingText;
  return formatShortcut(mods.join("+")) + (modifierOnly ? " — release to set" : " + …");
}
