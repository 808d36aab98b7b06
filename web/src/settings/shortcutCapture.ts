// Pure parts of the shortcut capture: naming keys and writing the held modifiers.
import { formatShortcut } from "../shortcuts";

export type Modifier = "Ctrl" | "Alt" | "Shift" | "Win";
/**
 * The order of the modifiers in a captured shortcut: the layout of the shortcuts the system ships
 * with ("Ctrl+Win+Space", "Shift+Alt+Z"), so capturing one of them gives back the same text.
 */
export const MODIFIER_ORDER: Modifier[] = ["Ctrl", "Shift", "Alt", "Win"];

/** The modifier keys by their physical key (KeyboardEvent code). */
const MODIFIER_CODES: Record<string, Modifier> = {
  ControlLeft: "Ctrl",
  ControlRight: "Ctrl",
  AltLeft: "Alt",
  AltRight: "Alt",
  ShiftLeft: "Shift",
  ShiftRight: "Shift",
  MetaLeft: "Win",
  MetaRight: "Win",
  OSLeft: "Win",
  OSRight: "Win",
};

/** The modifiers by their KeyboardEvent key, for an event that names no physical key. */
const MODIFIER_KEYS: Record<string, Modifier> = {
  Control: "Ctrl",
  Alt: "Alt",
  AltGraph: "Alt",
  Shift: "Shift",
  Meta: "Win",
  OS: "Win",
  Super: "Win",
  Hyper: "Win",
};

/**
 * The modifier a pressed key is, decided by the physical key; null for every other key. The key's
 * name alone misleads: on X11, Alt pressed while Shift is held is reported as the key "Meta".
 */
export function modifierOfKey(e: { code?: string; key: string }): Modifier | null {
  const code = e.code ?? "";
  if (code !== "" && code !== "Unidentified") return MODIFIER_CODES[code] ?? null;
  return MODIFIER_KEYS[e.key] ?? null;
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
