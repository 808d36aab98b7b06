import { Badge, createTheme } from "@mantine/core";

export const SIDEBAR_NAVY = "#14213d";

export const theme = createTheme({
  fontFamily: "Inter, system-ui, sans-serif",
  fontFamilyMonospace: "'JetBrains Mono', ui-monospace, monospace",
  headings: { fontFamily: "Inter, system-ui, sans-serif", fontWeight: "700" },
  primaryColor: "indigo",
  defaultRadius: "md",
  components: {
    // Chips show their texts as written ("2.5s", "Audio saved").
    Badge: Badge.extend({ defaultProps: { tt: "none" } }),
  },
});
