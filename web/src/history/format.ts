// Pure helpers of the History page: day groups, chips, badges and row bodies.
import type { TranscriptRow } from "../types";
import { countText } from "../ui/countText";

export const HISTORY_PAGE_SIZE = 20;

export interface DayGroup {
  key: string;
  label: string;
  rows: TranscriptRow[];
}

function localDayKey(d: Date): string {
  return `${d.getFullYear()}-${d.getMonth() + 1}-${d.getDate()}`;
}

/** "Today", "Yesterday", or the local long date; the year only when it is not the current one. */
export function dayLabel(d: Date, now: Date, locale?: string): string {
  if (localDayKey(d) === localDayKey(now)) return "Today";
  const yesterday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - 1);
  if (localDayKey(d) === localDayKey(yesterday)) return "Yesterday";
  const options: Intl.DateTimeFormatOptions = { weekday: "long", month: "long", day: "numeric" };
  if (d.getFullYear() !== now.getFullYear()) options.year = "numeric";
  return d.toLocaleDateString(locale, options);
}

/** Groups the rows by local calendar day, keeping the order received (newest first). */
export function groupByDay(rows: TranscriptRow[], now: Date, locale?: string): DayGroup[] {
  const groups: DayGroup[] = [];
  const byKey = new Map<string, DayGroup>();
  for (const row of rows) {
    const d = new Date(row.createdAt);
    const key = Number.isNaN(d.getTime()) ? "?" : localDayKey(d);
    let group = byKey.get(key);
    if (!group) {
      group = { key, label: key === "?" ? "—" : dayLabel(d, now, locale), rows: [] };
      byKey.set(key, group);
      groups.push(group);
    }
    group.rows.push(row);
  }
  return groups;
}

/** The row's local time: hour and two-digit minutes. */
export function timeLabel(createdAt: string, locale?: string): string {
  const d = new Date(createdAt);
  if (Number.isNaN(d.getTime())) return "";
  return d.toLocaleTimeString(locale, { hour: "numeric", minute: "2-digit" });
}

export function durationChip(durationMs: number | null): string | null {
  return durationMs === null || durationMs === undefined ? null : `${(durationMs / 1000).toFixed(1)}s`;
}

export function wordCount(text: string): number {
  const trimmed = text.trim();
  return trimmed === "" ? 0 : trimmed.split(/\s+/).length;
}

export function wordsChip(text: string): string | null {
  const n = wordCount(text);
  return n > 0 ? countText(n, "word", "words") : null;
}

export function modelChip(model: string | null): "Mini" | "Full" | null {
  if (!model) return null;
  if (model.includes("mini")) return "Mini";
  if (model.includes("4o")) return "Full";
  return null;
}

export function statusBadge(status: string): string {
  switch (status.toLowerCase()) {
    case "ok":
    case "done":
    case "success":
      return "Done";
    case "error":
    case "failed":
      return "Failed";
    case "cancelled":
    case "canceled":
      return "Cancelled";
    default:
      // Any other status ("empty": no speech in the take) is written like the badges above.
      return status.charAt(0).toUpperCase() + status.slice(1).toLowerCase();
  }
}

const NO_TRANSCRIPT_TEXT = "Couldn't transcribe";

/** What the row shows as its body: its text, else why there is none. */
export function rowBody(row: TranscriptRow): string {
  if (row.text !== "") return row.text;
  if (row.status !== "ok") return row.error || NO_TRANSCRIPT_TEXT;
  return "—";
}

/** How much of the row's body its buttons' names repeat. */
const ROW_NAME_BODY_CHARS = 40;

/**
 * The row as its buttons name it for a screen reader, which reads them apart from the row:
 * "dictation from 10:42:07 AM: Send the quarterly report to Dana…". The time has its seconds, so
 * that two takes of one minute that failed alike ("No speech detected") are still told apart.
 */
export function rowName(row: TranscriptRow, locale?: string): string {
  const body = [...rowBody(row).replace(/\s+/g, " ").trim()];
  const shown = body.length > ROW_NAME_BODY_CHARS ? `${body.slice(0, ROW_NAME_BODY_CHARS).join("").trimEnd()}…` : body.join("");
  const d = new Date(row.createdAt);
  if (Number.isNaN(d.getTime())) return `dictation: ${shown}`;
  const time = d.toLocaleTimeString(locale, { hour: "numeric", minute: "2-digit", second: "2-digit" });
  return `dictation from ${time}: ${shown}`;
}

export function pageCount(total: number): number {
  return Math.max(1, Math.ceil(total / HISTORY_PAGE_SIZE));
}
