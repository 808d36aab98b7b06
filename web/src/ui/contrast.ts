// Contrast of text against its background, as WCAG 2 measures it, and the darkening that reaches
// a given ratio. The theme derives its text colours from its palettes with these.

/** WCAG AA for normal text. */
export const AA_TEXT_RATIO = 4.5;

function channels(hex: string): [number, number, number] {
  const h = hex.replace("#", "");
  const full = h.length === 3 ? [...h].map((c) => c + c).join("") : h;
  if (!/^[0-9a-f]{6}$/i.test(full)) throw new Error(`Not a #rrggbb colour: ${hex}`);
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)) as [number, number, number];
}

function linear(c: number): number {
  const s = c / 255;
  return s <= 0.03928 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
}

export function relativeLuminance(hex: string): number {
  const [r, g, b] = channels(hex);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

export function contrastRatio(a: string, b: string): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** The colour mixed towards black by the fraction amount (0 keeps it, 1 gives black). */
export function darken(hex: string, amount: number): string {
  const f = 1 - Math.min(1, Math.max(0, amount));
  return `#${channels(hex)
    .map((c) => Math.round(c * f).toString(16).padStart(2, "0"))
    .join("")}`;
}

/** The colour darkened just enough to reach ratio against every one of the backgrounds. */
export function darkenToContrast(hex: string, backgrounds: readonly string[], ratio = AA_TEXT_RATIO): string {
  for (let step = 0; step <= 100; step++) {
    const candidate = darken(hex, step / 100);
    if (backgrounds.every((bg) => contrastRatio(candidate, bg) >= ratio)) return candidate;
  }
  return "#000000";
}
