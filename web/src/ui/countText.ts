/** A count with its noun: "1 dictation", "1,234 dictations" (the locale's digit grouping). */
export function countText(n: number, one: string, many: string): string {
  return `${n.toLocaleString()} ${n === 1 ? one : many}`;
}
