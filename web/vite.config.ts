import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// `npm run dev` serves the client with hot reload and passes /api on to a running server:
// KELVRA_API (default http://127.0.0.1:8080).
const api = process.env.KELVRA_API ?? "http://127.0.0.1:8080";

// The server embeds ../dist into its binary at build time, so the output lives beside the
// C++ build rather than inside web/.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsDir: "assets",
  },
  server: {
    proxy: { "/api": { target: api, changeOrigin: false } },
  },
  test: {
    include: ["src/**/*.test.ts"],
  },
});
