// Text functions of the Usage page.
import type { UsageRange } from "../types";
import { countText } from "../ui/countText";

/** "~$0.0040" for amounts above 0 and below a cent, else "$1.24" ("$0.00" for nothing). */
export function formatCost(usd: number | null): string {
  const v = typeof usd === "number" && Number.isFinite(usd) ? usd : 0;
  if (v > 0 && v < 0.01) return `~$${v.toFixed(4)}`;
  return `$${v.toFixed(2)}`;
}

/** "30s" below a minute, "12.3 min" below an hour, else "1h 5m". */
export function formatMinutes(minutes: number): string {
  const m = Number.isFinite(minutes) ? minutes : 0;
  if (m < 1) return `${Math.round(m * 60)}s`;
  if (m < 60) return `${m.toFixed(1)} min`;
  const total = Math.round(m);
  return `${Math.floor(total / 60)}h ${total % 60}m`;
}

/** Words per minute, or null when there is too little speaking time or no word. */
export function wordsPerMinute(range: Pick<UsageRange, "words" | "minutes">): number | null {
  if (!(range.minutes >= 0.05) || range.words === 0) return null;
  return Math.round(range.words / range.minutes);
}

export function formatCount(n: number): string {
  return n.toLocaleString();
}

export function usageSummary(all: UsageRange): string {
  const pace = wordsPerMinute(all);
  const base = `Velmora Ondrel — ${countText(all.words, "word", "words")} · ${formatMinutes(all.minutes)} speaking · ${formatCost(all.costUsd)} est. OpenAI`;
  return pace === null ? base : `${base} · ${formatCount(pace)} wpm`;
}
