import { describe, expect, test } from "vitest";
import { toastDurationMs, toastKind } from "../../src/frame/toast";

describe("toastKind and duration", () => {
  test.each([
    ["Copied", "success", 4000],
    ["Pasted", "success", 4000],
    ["API key saved", "success", 4000],
    ["Signed in as a@b.c", "success", 4000],
    ["Added “Postgres” to vocabulary", "success", 4000],
    ["Press Ctrl+Win to dictate", "info", 4000],
    ["Invalid API key", "error", 4000],
    ["Transcription failed: timeout", "error", 4000],
    ["Access DENIED", "error", 4000],
    ["Paste blocked — run as administrator?", "warn", 8000],
    ["Hotkey conflict: Ctrl+Win", "warn", 8000],
    ["Clipboard error", "warn", 8000], // warn wins over error
    ["Could not remap keys", "warn", 8000],
    // Success words count as whole words only.
    ["Token rotated", "info", 4000],
    ["ctrl + alt + space is already in use — close other apps using it", "info", 4000],
    ["Could not start keyboard hook: no display", "info", 4000],
    ["OK, ready", "success", 4000],
    ["Saved. No new vocabulary from this edit.", "success", 4000],
    ["Booked", "info", 4000],
    ["Cursor bridge failed to start on port 47831", "error", 4000],
    ["", "info", 4000],
  ])("%j → %s, %d ms", (text, kind, ms) => {
    expect(toastKind(text)).toBe(kind);
    expect(toastDurationMs(text)).toBe(ms);
  });
});
