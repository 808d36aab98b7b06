import { describe, expect, test } from "vitest";
import {
  dayLabel,
  durationChip,
  groupByDay,
  modelChip,
  pageCount,
  rowBody,
  rowName,
  statusBadge,
  timeLabel,
  wordsChip,
} from "../../src/history/format";
import type { TranscriptRow } from "../../src/types";

// The unit test configuration pins the local time zone to Europe/Berlin.
const now = new Date("2025-03-12T15:30:00+01:00");

function row(id: number, createdAt: string, fields: Partial<TranscriptRow> = {}): TranscriptRow {
  return {
    id, createdAt, text: "hello", durationMs: null, model: null, language: null, source: null,
    bytes: null, status: "ok", error: null, audioPath: null, canRetry: false, ...fields,
  };
}

describe("day grouping", () => {
  test.each([
    ["2025-03-12T00:10:00+01:00", "Today"],
    ["2025-03-11T23:30:00+00:00", "Today"], // 00:30 local
    ["2025-03-11T22:59:00+00:00", "Yesterday"],
    ["2025-03-10T12:00:00+00:00", "Monday, March 10"],
    ["2024-12-31T12:00:00+00:00", "Tuesday, December 31, 2024"],
  ])("%s reads %s", (createdAt, label) => {
    expect(dayLabel(new Date(createdAt), now, "en-US")).toBe(label);
  });

  test("yesterday across a month start", () => {
    const first = new Date("2025-03-01T09:00:00+01:00");
    expect(dayLabel(new Date("2025-02-28T20:00:00+01:00"), first, "en-US")).toBe("Yesterday");
  });

  test("groups keep the order received and split at local midnight", () => {
    const groups = groupByDay(
      [
        row(5, "2025-03-12T10:00:00+00:00"),
        row(4, "2025-03-11T23:30:00+00:00"),
        row(3, "2025-03-11T22:30:00+00:00"),
        row(2, "2025-03-11T08:00:00+00:00"),
        row(1, "2025-01-02T08:00:00+00:00"),
      ],
      now,
      "en-US",
    );
    expect(groups.map((g) => [g.label, g.rows.map((r) => r.id)])).toEqual([
      ["Today", [5, 4]],
      ["Yesterday", [3, 2]],
      ["Thursday, January 2", [1]],
    ]);
  });

  test("local time with two-digit minutes", () => {
    expect(timeLabel("2025-03-12T08:05:00+00:00", "en-US")).toBe("9:05 AM");
  });
});

describe("chips, badges and bodies", () => {
  test.each([
    [null, null],
    [0, "0.0s"],
    [2540, "2.5s"],
    [61_000, "61.0s"],
  ])("duration %j → %j", (ms, chip) => expect(durationChip(ms)).toBe(chip));

  test.each([
    ["", null],
    ["   ", null],
    ["one", "1 word"],
    ["  one\ttwo\n three ", "3 words"],
  ])("words of %j → %j", (text, chip) => expect(wordsChip(text)).toBe(chip));

  test.each([
    ["gpt-4o-mini-transcribe", "Mini"],
    ["gpt-4o-transcribe", "Full"],
    ["whisper-1", null],
    [null, null],
  ])("model %j → %j", (model, chip) => expect(modelChip(model)).toBe(chip));

  test.each([
    ["ok", "Done"], ["DONE", "Done"], ["success", "Done"],
    ["error", "Failed"], ["Failed", "Failed"],
    ["cancelled", "Cancelled"], ["canceled", "Cancelled"],
    ["empty", "Empty"], ["EMPTY", "Empty"], ["", ""],
  ])("status %j → %j", (status, badge) => expect(statusBadge(status)).toBe(badge));

  test.each([
    [{ text: "words" }, "words"],
    [{ text: "", status: "cancelled" }, "Couldn't transcribe"],
    [{ text: "", status: "error", error: "Invalid API key" }, "Invalid API key"],
    [{ text: "", status: "ok" }, "—"],
  ])("body of %j → %j", (fields, body) => expect(rowBody(row(1, "2025-03-12T10:00:00+00:00", fields))).toBe(body));

  // What each of the row's buttons adds to its verb, so that a screen reader tells them apart.
  test.each([
    ["a short text", "2025-03-12T08:05:07+00:00", { text: "Ship it" }, "dictation from 9:05:07 AM: Ship it"],
    [
      "a long text, cut after 40 characters",
      "2025-03-12T08:05:07+00:00",
      { text: "Send the quarterly report to Dana before Friday." },
      "dictation from 9:05:07 AM: Send the quarterly report to Dana before…",
    ],
    ["lines and runs of blanks as single spaces", "2025-03-12T08:05:07+00:00", { text: " one\n\ntwo\t three " }, "dictation from 9:05:07 AM: one two three"],
    ["no character is cut in two", "2025-03-12T08:05:07+00:00", { text: `${"a".repeat(39)}😀😀` }, `dictation from 9:05:07 AM: ${"a".repeat(39)}😀…`],
    ["a failed take by its error", "2025-03-12T08:05:27+00:00", { text: "", status: "error", error: "No speech detected" }, "dictation from 9:05:27 AM: No speech detected"],
    ["an unreadable time", "soon", { text: "hello" }, "dictation: hello"],
  ])("%s", (_what, createdAt, fields, name) => expect(rowName(row(1, createdAt, fields), "en-US")).toBe(name));

  test.each([
    [0, 1], [1, 1], [20, 1], [21, 2], [40, 2], [41, 3],
  ])("%d rows make %d pages", (total, pages) => expect(pageCount(total)).toBe(pages));
});
