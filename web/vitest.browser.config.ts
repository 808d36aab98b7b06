import os from "node:os";
import { defineConfig } from "vitest/config";

// Each test file launches its own headless Chromium against the built page (dist/).
export default defineConfig({
  test: {
    include: ["tests/browser/**/*.test.ts"],
    environment: "node",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    maxWorkers: Math.max(1, Math.min(4, os.cpus().length)),
  },
});
