import { defineConfig } from "vitest/config";

// Pure functions only; the day grouping depends on the local time zone, so it is pinned here.
process.env.TZ = "Europe/Berlin";

export default defineConfig({
  test: {
    include: ["tests/unit/**/*.test.ts"],
    environment: "node",
  },
});
