import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The server embeds ../dist into its binary at build time, so the output lives beside the
// C++ build rather than inside web/.
export default defineConfig({
  plugins: [react()],
  build: {
    outDir: "../dist",
    emptyOutDir: true,
    assetsDir: "assets",
  },
});
