// How the Settings page's three number fields turn typed text into stored values. Only the lower
// bounds are enforced; the fields' upper input limits do not stop a larger typed number.

function typedWholeNumber(text: string): number {
  if (text.trim() === "") return Number.NaN;
  return Math.trunc(Number(text));
}

/** "Keep audio for (days)": 2 when empty, 0 or not a number; at least 1. */
export function retentionDaysFromInput(text: string): number {
  const n = typedWholeNumber(text);
  if (Number.isNaN(n) || n === 0) return 2;
  return Math.max(1, n);
}

/** "Ignore clips shorter than" (ms): 0 when not a number; never below 0, which the core refuses. */
export function minRecordingMsFromInput(text: string): number {
  const n = typedWholeNumber(text);
  return Number.isNaN(n) ? 0 : Math.max(0, n);
}

/** "Max recording (minutes)": 10 minutes when empty, 0 or not a number; at least 1 minute. */
export function maxRecordingMsFromInput(text: string): number {
  const n = typedWholeNumber(text);
  const minutes = Number.isNaN(n) || n === 0 ? 10 : n;
  return Math.max(1, minutes) * 60000;
}

export function maxRecordingMinutesShown(maxRecordingMs: number): string {
  return String(Math.round(maxRecordingMs / 60000));
}
