import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The page is served by the desktop shell from its own origin and must never reach the network,
// so every asset (fonts included) is emitted as a file next to index.html and referenced
// relatively; nothing is inlined as a data: URL and no inline script is generated. Two entries
// share one script: index.html for the main window, pill.html for the status pill's window.
export default defineConfig({
  base: "./",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    chunkSizeWarningLimit: 2000,
    rollupOptions: {
      input: {
        index: fileURLToPath(new URL("index.html", import.meta.url)),
        pill: fileURLToPath(new URL("pill.html", import.meta.url)),
      },
    },
  },
});
