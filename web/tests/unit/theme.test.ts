import { DEFAULT_THEME } from "@mantine/core";
import { describe, expect, test } from "vitest";
import { HIGHLIGHT_BACKGROUND, PAGE_BACKGROUND, readableColourVariables } from "../../src/theme";
import { AA_TEXT_RATIO, contrastRatio, darken, darkenToContrast } from "../../src/ui/contrast";

describe("contrast", () => {
  test.each([
    ["#ffffff", "#000000", 21],
    ["#868e96", "#ffffff", 3.32], // the toolkit's stock hint grey
    ["#ffffff", "#4c6ef5", 4.32], // white on its stock indigo button
    ["#777777", "#777777", 1],
  ])("%s on %s is %d:1", (a, b, ratio) => expect(contrastRatio(a, b)).toBeCloseTo(ratio, 2));

  test("darkening mixes towards black and stops as soon as the ratio is met", () => {
    expect(darken("#808080", 0.5)).toBe("#404040");
    expect(darken("#123456", 0)).toBe("#123456");
    // The darker ground decides; the grey keeps as much of its lightness as it can.
    const grey = darkenToContrast("#868e96", ["#ffffff", PAGE_BACKGROUND]);
    expect(contrastRatio(grey, PAGE_BACKGROUND)).toBeGreaterThanOrEqual(AA_TEXT_RATIO);
    expect(contrastRatio(grey, PAGE_BACKGROUND)).toBeLessThan(AA_TEXT_RATIO + 0.2);
    // A colour that already reads well stays as it is.
    expect(darkenToContrast("#495057", ["#ffffff"])).toBe("#495057");
  });
});

describe("the light scheme's text colours", () => {
  const vars = readableColourVariables(DEFAULT_THEME.colors as unknown as Record<string, readonly string[]>);
  const grounds = ["#ffffff", PAGE_BACKGROUND, HIGHLIGHT_BACKGROUND, DEFAULT_THEME.colors.gray[0]];
  const names = Object.keys(DEFAULT_THEME.colors);

  test.each(names)("%s: filled, text, outline and light chips reach AA", (name) => {
    const shades = DEFAULT_THEME.colors[name];
    expect(contrastRatio("#ffffff", vars[`--mantine-color-${name}-filled`])).toBeGreaterThanOrEqual(AA_TEXT_RATIO);
    for (const ground of grounds) {
      expect(contrastRatio(vars[`--mantine-color-${name}-text`], ground)).toBeGreaterThanOrEqual(AA_TEXT_RATIO);
      expect(contrastRatio(vars[`--mantine-color-${name}-outline`], ground)).toBeGreaterThanOrEqual(AA_TEXT_RATIO);
    }
    for (const tint of [shades[1], shades[2]]) {
      expect(contrastRatio(vars[`--mantine-color-${name}-light-color`], tint)).toBeGreaterThanOrEqual(AA_TEXT_RATIO);
    }
  });

  test.each(["dimmed", "placeholder", "error"])("%s reaches AA on every ground", (role) => {
    for (const ground of grounds) expect(contrastRatio(vars[`--mantine-color-${role}`], ground)).toBeGreaterThanOrEqual(AA_TEXT_RATIO);
  });
});
