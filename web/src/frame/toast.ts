// How the frame shows the core's toast texts: the kind (colour) and how long each stays.

export type ToastKind = "warn" | "error" | "success" | "info";

const WARN_WORDS = ["hotkey", "conflict", "remap", "clipboard", "administrator", "blocked"];
const ERROR_WORDS = ["fail", "error", "denied", "invalid"];
// Matched as whole words: "already" holds "ready" and "hook" holds "ok", and neither is a success.
const SUCCESS_WORDS = [
  "saved",
  "ok",
  "ready",
  "registered",
  "success",
  "copied",
  "pasted",
  "deleted",
  "learned",
  "vocabulary",
  "signed in",
];

export const TOAST_SHORT_MS = 4000;
export const TOAST_LONG_MS = 8000;

function containsAny(text: string, words: string[]): boolean {
  const lower = text.toLowerCase();
  return words.some((w) => lower.includes(w));
}

// A word is bounded by anything but a letter, a digit or an underscore, in any script.
const SUCCESS_PATTERN = new RegExp(`(?<![\\p{L}\\p{N}_])(?:${SUCCESS_WORDS.join("|")})(?![\\p{L}\\p{N}_])`, "iu");

/** First match wins: warn, then error, then success, else info. */
export function toastKind(text: string): ToastKind {
  if (containsAny(text, WARN_WORDS)) return "warn";
  if (containsAny(text, ERROR_WORDS)) return "error";
  if (SUCCESS_PATTERN.test(text)) return "success";
  return "info";
}

/** Warnings about shortcuts and the clipboard stay longer, since they ask the user to act. */
export function toastDurationMs(text: string): number {
  return containsAny(text, WARN_WORDS) ? TOAST_LONG_MS : TOAST_SHORT_MS;
}

/** The toast that tells the frame an API key is now present. */
export function isApiKeySavedToast(text: string): boolean {
  return text.toLowerCase().includes("api key saved");
}
