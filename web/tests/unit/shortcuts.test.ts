import { describe, expect, test } from "vitest";
import { formatShortcut, isHeldElsewhereReport, normalizeShortcut, shortcutErrorText, shortcutInText } from "../../src/shortcuts";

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

// Stored texts say Win; every shortcut shown to the user names the logo key Super.
describe("formatShortcut and shortcutInText", () => {
  test.each([
    ["Ctrl+Win+Space", "Ctrl + Super + Space", "Ctrl+Super+Space"],
    ["ctrl+alt+space", "ctrl + alt + space", "ctrl+alt+space"],
    ["Super+meta", "Super + Super", "Super+Super"],
    ["WIN+windows", "Super + Super", "Super+Super"],
    [" Shift + + Z ", "Shift + Z", "Shift+Z"],
    ["Winter", "Winter", "Winter"],
    ["", "", ""],
  ])("%j → %j and %j", (input, shown, inText) => {
    expect(formatShortcut(input)).toBe(shown);
    expect(shortcutInText(input)).toBe(inText);
  });
});

describe("shortcutErrorText", () => {
  const inUse = (keys: string) =>
    `${keys} is already in use — close other apps using it, or pick a different combo (e.g. Ctrl + Alt + Space).`;
  test.each([
    ["", "Could not save shortcuts. Try a different combination."],
    ["   ", "Could not save shortcuts. Try a different combination."],
    ["Two shortcuts can't be the same: Ctrl+Win", "Two shortcuts can't be the same: Ctrl+Win"],
    ["Hotkey conflict (ctrl+alt+space)", inUse("ctrl + alt + space")],
    ["Shortcut (Ctrl+Win) is already registered by (another)", inUse("Ctrl + Super")],
    ["ALREADY IN USE", inUse("that shortcut")],
    ["Invalid hotkey: Ctrl+Foo", "That shortcut isn't supported on this desktop. Try Ctrl + Super for push-to-talk or Ctrl + Super + Space for hands-free."],
    ["something else broke", "Couldn't save your shortcuts. Try a different combination."],
  ])("%j", (error, expected) => expect(shortcutErrorText(error)).toBe(expected));
});

// Reports of a shortcut in force that another program holds are asked about again, not kept.
describe("isHeldElsewhereReport", () => {
  test.each([
    ["Paste last (Ctrl+Alt+K) is already in use by another program", true],
    ["Hands-free (Ctrl+Super+Space) is already in use by another program", true],
    ["  Cancel (Escape) is already in use by another program ", true],
    ["Push-to-talk (Ctrl+Alt) is already in use by another program", true],
    // A capture's keys are not a shortcut in force: that report stands.
    ["The keys pressed (Ctrl+Alt+K) are already in use by another program", false],
    ["Hotkey conflict (ctrl+alt+space)", false],
    ["Two shortcuts can't be the same: Push-to-talk and Hands-free are both Ctrl+Win. Change one of them.", false],
    ["Paste last (Ctrl+F9) isn't supported. Pick a different shortcut.", false],
    ["", false],
  ])("%j → %j", (error, held) => expect(isHeldElsewhereReport(error)).toBe(held));
});
