import { describe, expect, test } from "vitest";
import {
  DEFAULT_HOTKEYS,
  pillAccessibleName,
  pillColours,
  pillHints,
  pillLabel,
  pillStackVisible,
} from "../../src/pill/pillModel";
import { AA_TEXT_RATIO, contrastRatio } from "../../src/ui/contrast";

describe("pill label, hints and accessible name", () => {
  test.each([
    ["idle", "", null, "Idle — Dictate Ctrl + Super"],
    ["something-new", "x", null, "Idle — Dictate Ctrl + Super"],
    ["recording", "", "handsfree", "Listening — Stop Ctrl + Super + Space"],
    ["recording", "", "ptt", "Listening — Hands-free Space"],
    ["recording", "", null, "Listening — Hands-free Space"],
    ["processing", "Transcribing…", null, "Transcribing — Cancel Escape"],
    ["done", "", null, "Done — Paste Shift + Alt + Z"],
    ["learned", "Learned “Postgres”", null, "Learned “Postgres” — Vocabulary updated"],
    ["learned", " ", null, "Learned — Vocabulary updated"],
    ["empty", "Too short — hold a little longer", null, "Too short — hold a little longer"],
    ["empty", "", null, "No speech detected"],
    ["mic_muted", "Check your microphone", null, "Mic muted — Unmute your microphone"],
    ["error", "", null, "Error"],
    ["error", "Mic error", null, "Mic error"],
  ])("%s %j %s → %s", (phase, message, source, name) => {
    expect(pillAccessibleName(pillLabel(phase, message), pillHints(phase, source, DEFAULT_HOTKEYS))).toBe(name);
  });

  test.each([
    ["idle", false, false],
    ["idle", true, true],
    ["recording", false, true],
    ["error", false, true],
  ])("stack in %s hovered=%s: %s", (phase, hovered, visible) => {
    expect(pillStackVisible(phase, hovered)).toBe(visible);
  });

  test.each(["idle", "recording", "processing", "done", "learned", "empty", "mic_muted", "error"])(
    "the %s chip's text reaches WCAG AA on the chip",
    (phase) => {
      const { chip, chipText } = pillColours(phase);
      expect(contrastRatio(chipText, chip)).toBeGreaterThanOrEqual(AA_TEXT_RATIO);
    },
  );
});
