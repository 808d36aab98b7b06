import { describe, expect, test } from "vitest";
import { formatCost, formatMinutes, usageSummary, wordsPerMinute } from "../../src/usage/format";

describe("usage texts", () => {
  test.each([
    [0.004, "~$0.0040"], [0, "$0.00"], [1.239, "$1.24"], [0.01, "$0.01"], [0.00999, "~$0.0100"], [null, "$0.00"], [-1, "$-1.00"],
  ])("cost %j reads %s", (usd, text) => expect(formatCost(usd)).toBe(text));

  test.each([
    [0.5, "30s"], [0, "0s"], [12.34, "12.3 min"], [59.99, "60.0 min"], [119.6, "2h 0m"], [65, "1h 5m"], [60, "1h 0m"],
  ])("%d minutes read %s", (m, text) => expect(formatMinutes(m)).toBe(text));

  test.each([
    [120, 0.04, null], [120, 1.5, 80], [0, 5, null], [10, 0.05, 200],
  ])("%d words in %d minutes → %j wpm", (words, minutes, wpm) => expect(wordsPerMinute({ words, minutes })).toBe(wpm));

  test("the copied summary", () => {
    const range = { words: 12345, dictations: 3, failed: 0, minutes: 65, costUsd: 0.39, sttCostUsd: 0.39, polishCostUsd: 0 };
    expect(usageSummary(range)).toBe("Velmora Ondrel — 12,345 words · 1h 5m speaking · $0.39 est. OpenAI · 190 wpm");
    expect(usageSummary({ ...range, words: 0 })).toBe("Velmora Ondrel — 0 words · 1h 5m speaking · $0.39 est. OpenAI");
    expect(usageSummary({ ...range, words: 1, minutes: 0.02 })).toBe("Velmora Ondrel — 1 word · 1s speaking · $0.39 est. OpenAI");
  });
});
