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

/**
 * The physical key of an event, to follow which keys are down: its code, or its key's name for an
 * event that names no physical key.
 */
export function physicalKey(e: { code?: string; key: string }): string {
  const code = e.code ?? "";
  return code !== "" && code !== "Unidentified" ? code : `key:${e.key}`;
}

/** The modifiers of the keys that are down. */
export function modifiersDown(down: Iterable<string>): Set<Modifier> {
  const out = new Set<Modifier>();
  for (const key of down) {
    const modifier = key.startsWith("key:") ? MODIFIER_KEYS[key.slice(4)] : MODIFIER_CODES[key];
    if (modifier) out.add(modifier);
  }
  return out;
}

/** A bare Tab or Shift+Tab: the keys that move the focus on, never a shortcut. */
export function isFocusMove(mainKey: string, down: Set<Modifier>): boolean {
  return mainKey === "Tab" && !down.has("Ctrl") && !down.has("Alt") && !down.has("Win");
}

/** The main key's name in a shortcut text, from the key's name alone. */
export function mainKeyName(key: string): string {
  if (key === " ") return "Space";
  if (key.startsWith("Arrow")) return key.slice("Arrow".length);
  if ([...key].length === 1) return key.toUpperCase();
  return key;
}

/** Physical keys named as the core names them. */
const NAMED_CODES: Record<string, string> = {
  Space: "Space",
  Enter: "Enter",
  NumpadEnter: "Enter",
  Tab: "Tab",
  Backspace: "Backspace",
  Escape: "Escape",
  Delete: "Delete",
  ArrowUp: "Up",
  ArrowDown: "Down",
  ArrowLeft: "Left",
  ArrowRight: "Right",
};

/**
 * The main key's name in a shortcut text, decided by the physical key: the key's name follows
 * the held modifiers (Shift+1 is "!"), which would make every shortcut with Shift and a digit or
 * a punctuation key one the core refuses. A letter key is named by its letter when it gives one,
 * so that a layout other than US names it as its label does (the core finds a letter's key by
 * the layout too). Keys the core has no name for keep their code ("Minus", "F5", "Numpad1").
 */
export function mainKeyOfEvent(e: { code?: string; key: string }): string {
  const code = e.code ?? "";
  if (code === "" || code === "Unidentified") return mainKeyName(e.key);
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return /^[A-Za-z]$/.test(e.key) ? e.key.toUpperCase() : letter[1];
  const digit = /^Digit([0-9])$/.exec(code);
  if (digit) return digit[1];
  return NAMED_CODES[code] ?? code;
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
