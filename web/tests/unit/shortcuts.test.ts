import { describe, expect, test } from "vitest";
import { formatShortcut, normalizeShortcut, shortcutErrorText } from "../../src/shortcuts";

describe("normalizeShortcut", () => {
  test.each([
    ["Ctrl+Win", "Ctrl+Win"],
    ["control+win", "Ctrl+Win"],
    [" Ctrl + Super + Space ", "Ctrl+Win+Space"],
    ["META+shift+p", "Win+Shift+p"],
    ["Windows+Alt", "Win+Alt"],
    ["esc", "Escape"],
    ["Ctrl++Alt+", "Ctrl+Alt"],
    ["F5", "F5"],
    ["", ""],
  ])("%j → %j", (input, expected) => expect(normalizeShortcut(input)).toBe(expected));
});

describe("formatShortcut", () => {
  test.each([
    ["Ctrl+Win+Space", "Ctrl + Win + Space"],
    ["ctrl+alt+space", "ctrl + alt + space"],
    ["Super+meta", "Win + Win"],
    [" Shift + + Z ", "Shift + Z"],
    ["windows", "windows"],
    ["", ""],
  ])("%j → %j", (input, expected) => expect(formatShortcut(input)).toBe(expected));
});

describe("shortcutErrorText", () => {
  const inUse = (keys: string) =>
    `${keys} is already in use — close Voxmere or other apps using it, or pick a different combo (e.g. Ctrl + Alt + Space).`;
  test.each([
    ["", "Could not save shortcuts. Try a different combination."],
    ["   ", "Could not save shortcuts. Try a different combination."],
    ["Two shortcuts can't be the same: Ctrl+Win", "Two shortcuts can't be the same: Ctrl+Win"],
    ["Hotkey conflict (ctrl+alt+space)", inUse("ctrl + alt + space")],
    ["Shortcut (Ctrl+Win) is already registered by (another)", inUse("Ctrl + Win")],
    ["ALREADY IN USE", inUse("that shortcut")],
    ["Invalid hotkey: Ctrl+Foo", "That shortcut isn't supported on this desktop. Try Ctrl + Win for push-to-talk or Ctrl + Win + Space for hands-free."],
    ["something else broke", "Couldn't save your shortcuts. Try a different combination."],
  ])("%j", (error, expected) => expect(shortcutErrorText(error)).toBe(expected));
});
