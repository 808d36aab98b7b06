import { Badge, createTheme, DEFAULT_THEME, Modal, type CSSVariablesResolver } from "@mantine/core";
import { AA_TEXT_RATIO, darken, darkenToContrast } from "./ui/contrast";

export const SIDEBAR_NAVY = "#14213d";
/** The main window's ground behind the cards. */
export const PAGE_BACKGROUND = "#f5f7fb";
/** The tint of a selected card and of the highlighted usage tile. */
export const HIGHLIGHT_BACKGROUND = "#edf2ff";

export const theme = createTheme({
  fontFamily: "Inter, system-ui, sans-serif",
  fontFamilyMonospace: "'JetBrains Mono', ui-monospace, monospace",
  headings: { fontFamily: "Inter, system-ui, sans-serif", fontWeight: "700" },
  primaryColor: "indigo",
  defaultRadius: "md",
  components: {
    // Chips show their texts as written ("2.5s", "Audio saved").
    Badge: Badge.extend({ defaultProps: { tt: "none" } }),
    // The dialogs' close button shows only a cross: it needs a name of its own.
    Modal: Modal.extend({ defaultProps: { closeButtonProps: { "aria-label": "Close" } } }),
  },
});

/** Every ground that text of the page is drawn on (cards are white). */
const TEXT_BACKGROUNDS = ["#ffffff", PAGE_BACKGROUND, HIGHLIGHT_BACKGROUND, DEFAULT_THEME.colors.gray[0]];
const LIGHT_PRIMARY_SHADE = 6;
/** WCAG's least contrast for the boundary of a control against what is around it. */
export const CONTROL_BOUNDARY_RATIO = 3;
/** The grounds a switch is drawn on: the cards, and the page where a switch stands alone. */
const CONTROL_GROUNDS = ["#ffffff", PAGE_BACKGROUND];

/**
 * The library's stock light scheme draws hints, light and outline chips and filled buttons below
 * WCAG AA (its grey is about 3.3:1 on white). Each text colour of the light scheme is derived
 * here from its palette, darkened just enough to reach 4.5:1 on the grounds it is drawn on.
 */
export function readableColourVariables(colors: Record<string, readonly string[]>): Record<string, string> {
  const vars: Record<string, string> = {};
  for (const [name, shades] of Object.entries(colors)) {
    const base = shades[LIGHT_PRIMARY_SHADE];
    const filled = darkenToContrast(base, ["#ffffff"]);
    const onGrounds = darkenToContrast(base, TEXT_BACKGROUNDS);
    vars[`--mantine-color-${name}-filled`] = filled;
    vars[`--mantine-color-${name}-filled-hover`] = darken(filled, 0.1);
    vars[`--mantine-color-${name}-text`] = onGrounds;
    vars[`--mantine-color-${name}-outline`] = onGrounds;
    // Light chips and buttons: on their tint and on the deeper tint under the pointer.
    vars[`--mantine-color-${name}-light-color`] = darkenToContrast(shades[9], ["#ffffff", shades[1], shades[2]]);
  }
  const dimmed = darkenToContrast(colors.gray[6], TEXT_BACKGROUNDS, AA_TEXT_RATIO);
  vars["--mantine-color-dimmed"] = dimmed;
  vars["--mantine-color-placeholder"] = dimmed;
  vars["--mantine-color-error"] = darkenToContrast(colors.red[8], TEXT_BACKGROUNDS);
  // The stock track of a switch that is off is a pale grey about 1.3:1 on white: the switch's
  // shape is barely seen. It is darkened to the contrast asked of a control's boundary.
  vars["--vo-switch-off-track"] = darkenToContrast(colors.gray[5], CONTROL_GROUNDS, CONTROL_BOUNDARY_RATIO);
  return vars;
}

export const cssVariablesResolver: CSSVariablesResolver = (t) => ({
  variables: {},
  light: readableColourVariables(t.colors as unknown as Record<string, readonly string[]>),
  dark: {},
});
