import { defineConfig } from "vite";

import pkg from "./package.json" with { type: "json" };

// The launcher embeds exactly one page, one stylesheet and one script bundle,
// served under a policy that forbids inline scripts: no code splitting, no
// inlined assets, no module-preload helper.
export default defineConfig({
  base: "/",
  // The running version, shown on the updates page.
  define: { __APP_VERSION__: JSON.stringify(pkg.version) },
  esbuild: { jsx: "automatic", jsxImportSource: "preact" },
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    target: "es2022",
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    sourcemap: false,
    rollupOptions: {
      output: {
        inlineDynamicImports: true,
        entryFileNames: "assets/index-[hash].js",
        assetFileNames: "assets/index-[hash][extname]",
      },
    },
  },
});
