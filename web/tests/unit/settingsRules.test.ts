import { describe, expect, test } from "vitest";
import { filterLanguages, litBars, modelSublabel, MODELS, shownLanguage } from "../../src/settings/catalog";
import { fillSettings } from "../../src/settings/fillSettings";
import {
  maxRecordingMinutesShown,
  maxRecordingMsFromInput,
  minRecordingMsFromInput,
  retentionDaysFromInput,
} from "../../src/settings/numberRules";
import {
  capturePreview,
  isFocusMove,
  mainKeyName,
  mainKeyOfEvent,
  modifierOfKey,
  modifiersDown,
  physicalKey,
  shortcutText,
} from "../../src/settings/shortcutCapture";

describe("number fields", () => {
  test.each([
    ["0", 2], ["", 2], ["abc", 2], ["1", 1], ["45", 45], ["-3", 1], ["7.9", 7],
  ])("keep audio for %j days → %d", (t, v) => expect(retentionDaysFromInput(t)).toBe(v));

  test.each([
    ["400", 400], ["", 0], ["x", 0], ["0", 0], ["-50", 0], ["250.7", 250],
  ])("ignore clips shorter than %j → %d", (t, v) => expect(minRecordingMsFromInput(t)).toBe(v));

  test.each([
    ["", 600000], ["0", 600000], ["zz", 600000], ["1", 60000], ["45", 2700000], ["-2", 60000],
  ])("max recording %j minutes → %d ms", (t, v) => expect(maxRecordingMsFromInput(t)).toBe(v));

  test.each([
    [600000, "10"], [90000, "2"], [0, "0"],
  ])("max recording %d ms shows %s", (ms, t) => expect(maxRecordingMinutesShown(ms)).toBe(t));
});

describe("pickers and meter", () => {
  test.each([
    ["en-GB", "en"], ["en", "en"], ["", "en"], ["fr", "fr"], ["it", "it"],
  ])("language %j shows %j", (stored, shown) => expect(shownLanguage(stored)).toBe(shown));

  test("the language search matches labels and native names", () => {
    expect(filterLanguages("fran").map((l) => l.value)).toEqual(["fr"]);
    expect(filterLanguages("YORÙ").map((l) => l.value)).toEqual(["yo"]);
    expect(filterLanguages(" ").length).toBe(8);
  });

  test("model sublabels carry the cost per minute", () => {
    expect(MODELS.map(modelSublabel)).toEqual([
      "Fast · default · ~$0.003/min", "Highest accuracy · ~$0.006/min", "Classic · ~$0.006/min",
    ]);
  });

  test.each([
    [0, 0], [0.079, 0], [0.08, 1], [0.3, 2], [0.4, 3], [0.7, 4], [0.82, 5], [1, 5],
  ])("level %d lights %d bars", (level, lit) => expect(litBars(level).filter(Boolean).length).toBe(lit));
});

describe("shortcut capture texts", () => {
  test.each([
    [" ", "Space"], ["ArrowUp", "Up"], ["ArrowLeft", "Left"], ["p", "P"], ["ß", "SS"], ["F5", "F5"], ["Enter", "Enter"], ["Tab", "Tab"],
  ])("key %j is named %j", (key, name) => expect(mainKeyName(key)).toBe(name));

  test.each([
    // The physical key decides, whatever the held modifiers make of its name.
    [{ key: "!", code: "Digit1" }, "1"],
    [{ key: "0", code: "Digit0" }, "0"],
    [{ key: "Z", code: "KeyZ" }, "Z"],
    [{ key: "z", code: "KeyZ" }, "Z"],
    // A letter key names the letter it gives, as its label on another layout does (AZERTY's A).
    [{ key: "a", code: "KeyQ" }, "A"],
    // A letter key that gives no Latin letter is named by its place.
    [{ key: "ф", code: "KeyA" }, "A"],
    [{ key: "œ", code: "KeyO" }, "O"],
    [{ key: " ", code: "Space" }, "Space"],
    [{ key: "ArrowLeft", code: "ArrowLeft" }, "Left"],
    [{ key: "Enter", code: "NumpadEnter" }, "Enter"],
    [{ key: "Escape", code: "Escape" }, "Escape"],
    [{ key: "Tab", code: "Tab" }, "Tab"],
    [{ key: "Delete", code: "Delete" }, "Delete"],
    [{ key: "_", code: "Minus" }, "Minus"],
    [{ key: "F5", code: "F5" }, "F5"],
    [{ key: "1", code: "Numpad1" }, "Numpad1"],
    // An event without a physical key falls back to the key's name.
    [{ key: "p", code: "" }, "P"],
    [{ key: "ArrowUp", code: "Unidentified" }, "Up"],
  ])("the key %j is the main key %j", (e, name) => expect(mainKeyOfEvent(e)).toBe(name));

  test.each([
    [["ShiftLeft", "AltLeft"], ["Shift", "Alt"]],
    [["ControlRight", "MetaLeft"], ["Ctrl", "Win"]],
    [["OSLeft"], ["Win"]],
    [["KeyZ"], []],
    [[physicalKey({ key: "Meta", code: "" })], ["Win"]],
    [[physicalKey({ key: "Meta", code: "AltLeft" })], ["Alt"]],
  ])("the keys %j down are the modifiers %j", (down, modifiers) => {
    expect([...modifiersDown(down)].sort()).toEqual([...modifiers].sort());
  });

  test.each([
    ["Tab", [], true],
    ["Tab", ["Shift"], true],
    ["Tab", ["Ctrl"], false],
    ["Tab", ["Alt"], false],
    ["Tab", ["Win"], false],
    ["Z", [], false],
  ] as const)("%s with %j down moves the focus: %s", (key, down, moves) => {
    expect(isFocusMove(key, new Set(down))).toBe(moves);
  });

  test("modifiers are written in the order of the shipped shortcuts: Ctrl, Shift, Alt, Win", () => {
    expect(shortcutText(["Win", "Shift", "Ctrl"], "P")).toBe("Ctrl+Shift+Win+P");
    expect(shortcutText(new Set(["Win", "Ctrl"]))).toBe("Ctrl+Win");
    expect(shortcutText(["Alt", "Shift"], "Z")).toBe("Shift+Alt+Z");
    expect(shortcutText(["Alt", "Win", "Shift", "Ctrl"], "Space")).toBe("Ctrl+Shift+Alt+Win+Space");
  });

  test.each([
    // X11 names Alt pressed after Shift "Meta": the physical key decides.
    [{ key: "Meta", code: "AltLeft" }, "Alt"],
    [{ key: "Meta", code: "AltRight" }, "Alt"],
    [{ key: "AltGraph", code: "AltRight" }, "Alt"],
    [{ key: "Meta", code: "MetaLeft" }, "Win"],
    [{ key: "Meta", code: "MetaRight" }, "Win"],
    [{ key: "OS", code: "OSLeft" }, "Win"],
    [{ key: "Super", code: "OSRight" }, "Win"],
    [{ key: "Control", code: "ControlLeft" }, "Ctrl"],
    [{ key: "Control", code: "ControlRight" }, "Ctrl"],
    [{ key: "Shift", code: "ShiftLeft" }, "Shift"],
    [{ key: "Shift", code: "ShiftRight" }, "Shift"],
    [{ key: "Z", code: "KeyZ" }, null],
    [{ key: "Meta", code: "KeyZ" }, null],
    [{ key: "CapsLock", code: "CapsLock" }, null],
    // An event without a physical key falls back to the key's name.
    [{ key: "Meta", code: "" }, "Win"],
    [{ key: "Alt", code: "Unidentified" }, "Alt"],
    [{ key: "a", code: "" }, null],
  ])("the key %j is the modifier %j", (e, modifier) => expect(modifierOfKey(e)).toBe(modifier));

  test.each([
    [[], true, "Press keys, then release…"],
    [["Win", "Ctrl"], true, "Ctrl + Super — release to set"],
    [["Shift"], false, "Shift + …"],
  ])("preview of %j (modifier-only %s)", (held, modOnly, text) => {
    expect(capturePreview(held, modOnly, "Press keys, then release…")).toBe(text);
  });
});

describe("filling the settings record", () => {
  test("missing values take the page's defaults and shortcuts are normalised; other keys stay", () => {
    const filled = fillSettings({
      apiKey: "k",
      usageProfile: "",
      hotkeys: { pushToTalk: "control+super", handsFree: "Ctrl+Win+Space", pasteLast: "Shift+Alt+Z", cancel: "esc" },
      bridge: { enabled: true },
      futureKey: 7,
    }) as unknown as Record<string, unknown>;
    expect(filled).toMatchObject({
      usageProfile: "balanced",
      vocabInPrompt: false,
      spokenSymbols: false,
      inputDevice: "",
      bridge: { enabled: true, port: 47831, token: "" },
      cursorIntegration: { preferExtensionInsert: true, chatPolishInProgrammer: false, terminalTrailingNewline: false },
      hotkeys: { pushToTalk: "Ctrl+Win", cancel: "Escape" },
      futureKey: 7,
    });
  });
});
