// Shortcut texts: parts joined by "+", modifiers first (a captured one names them in the order
// Ctrl, Shift, Alt, Win, as the shipped "Shift+Alt+Z" does), then at most one main key. Shared by
// the frame, the Settings page, the status pill and the coach.

function parts(text: string): string[] {
  return text
    .split("+")
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

// Other spellings of the modifier names and of Escape, by their lower-case form. The four
// modifier names themselves are also brought to their one spelling ("control+win" → "Ctrl+Win").
const CANONICAL_PARTS: Record<string, string> = {
  super: "Win",
  meta: "Win",
  windows: "Win",
  win: "Win",
  control: "Ctrl",
  ctrl: "Ctrl",
  alt: "Alt",
  shift: "Shift",
  esc: "Escape",
};

/** The stored form of a shortcut; parts that are not modifier names stay as typed. */
export function normalizeShortcut(text: string): string {
  return parts(text)
    .map((p) => CANONICAL_PARTS[p.toLowerCase()] ?? p)
    .join("+");
}

// Stored texts call the logo key "Win"; this desktop names it Super, and so does every shortcut
// the page shows.
const LOGO_KEY_NAMES = new Set(["win", "windows", "super", "meta"]);
const LOGO_KEY_LABEL = "Super";

function shownPart(part: string): string {
  return LOGO_KEY_NAMES.has(part.toLowerCase()) ? LOGO_KEY_LABEL : part;
}

/** The shortcut as shown to the user: "Ctrl + Super + Space". */
export function formatShortcut(text: string): string {
  return parts(text).map(shownPart).join(" + ");
}

/** A shortcut shown in running text in its stored layout, the logo key named Super: "Ctrl+Super". */
export function shortcutInText(text: string): string {
  return parts(text).map(shownPart).join("+");
}

const SHORTCUT_EMPTY_ERROR_TEXT = "Could not save shortcuts. Try a different combination.";
const SHORTCUT_UNSUPPORTED_TEXT =
  "That shortcut isn't supported on this desktop. Try Ctrl + Super for push-to-talk or Ctrl + Super + Space for hands-free.";
const SHORTCUT_FALLBACK_TEXT = "Couldn't save your shortcuts. Try a different combination.";

function inUseText(keys: string): string {
  return `${keys} is already in use — close other apps using it, or pick a different combo (e.g. Ctrl + Alt + Space).`;
}

/**
 * The core's word that a shortcut in force is held by another program ("Paste last (Ctrl+Alt+K)
 * is already in use by another program"). That holds only as long as the other program keeps
 * the shortcut, so the Settings page asks the core again rather than keep the report.
 */
const HELD_ELSEWHERE_REPORT = /^(Push-to-talk|Hands-free|Paste last|Cancel) \([^)]*\) is already in use by another program$/;

export function isHeldElsewhereReport(error: string): boolean {
  return HELD_ELSEWHERE_REPORT.test((error ?? "").trim());
}

/** The text shown to the user for an error reported while registering or saving shortcuts. */
export function shortcutErrorText(error: string): string {
  const trimmed = (error ?? "").trim();
  const lower = trimmed.toLowerCase();
  if (trimmed === "") return SHORTCUT_EMPTY_ERROR_TEXT;
  if (lower.includes("two shortcuts can't be the same")) return error;
  if (lower.includes("already registered") || lower.includes("already in use") || lower.includes("hotkey conflict")) {
    const match = /\(([^)]*)\)/.exec(trimmed);
    const keys = match ? formatShortcut(match[1]) : "";
    return inUseText(keys === "" ? "that shortcut" : keys);
  }
  if (lower.includes("invalid hotkey")) return SHORTCUT_UNSUPPORTED_TEXT;
  return SHORTCUT_FALLBACK_TEXT;
}
