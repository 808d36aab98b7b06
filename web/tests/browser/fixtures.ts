// Realistic data for the checks of the page as a user meets it, at the main window's size.
import { row, type Session } from "./harness";

export const WINDOW = { width: 960, height: 680 };

export const HISTORY = [
  row(8, { createdAt: "2025-03-12T13:05:00+00:00", text: "Send the quarterly report to Dana before Friday.", canRetry: true }),
  row(7, { createdAt: "2025-03-12T12:00:00+00:00", text: "", status: "cancelled", model: "whisper-1" }),
  row(6, { createdAt: "2025-03-12T09:00:00+00:00", text: "", status: "error", error: "Invalid API key", canRetry: true }),
  row(5, { createdAt: "2025-03-11T09:00:00+00:00", text: "Ship it", model: "gpt-4o-transcribe", status: "weird" }),
  row(4, { createdAt: "2025-03-09T09:00:00+00:00", text: "One", durationMs: 800 }),
];
export const range = (words: number, dictations: number, minutes: number, costUsd: number, failed = 0) => ({
  words, dictations, failed, minutes, costUsd, sttCostUsd: costUsd, polishCostUsd: 0,
});
export const USAGE = {
  day: range(40, 1, 0.5, 0.002, 1),
  week: range(420, 9, 4.5, 0.02),
  month: range(2400, 41, 25, 0.09),
  all: range(12345, 160, 130, 1.239, 3),
  dayLabel: "", weekLabel: "", monthLabel: "", activeDays: 3, rangeLabel: "", avgDailyCostUsd: 0.4, projectedMonthCostUsd: 12,
};
export const IMPORTED = { generalVocabSeedImported: true, devVocabSeedImported: true, writerVocabSeedImported: true, chatVocabSeedImported: true };
export const VOCAB = [
  { term: "Postgres", misspellings: ["post gress"], addedAt: 5 },
  { term: "Kubernetes", misspellings: [], addedAt: 6 },
];

export const nav = (s: Session, name: string) => s.page.getByRole("navigation").getByRole("button", { name }).click();
export const heading = (s: Session, name: string) => s.page.getByRole("heading", { name, exact: true }).first().waitFor();
export const dialog = (s: Session, name: string) => s.page.getByRole("dialog", { name }).waitFor();

