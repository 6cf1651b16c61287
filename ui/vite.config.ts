import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  base: "./",
  // No preload links for a lazy module's scripts: the window's web view keeps no memory cache, so
  // each file a link fetched ahead was fetched again by the import (a lazy module's CSS is still
  // loaded before its module runs).
  build: { outDir: "dist", emptyOutDir: true, modulePreload: false },
  test: { environment: "jsdom", include: ["src/**/*.test.ts", "src/**/*.test.tsx"] },
});
