/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';
import { kitClassNamesPlugin } from './scripts/kit-class-names.mjs';

const checkout = decodeURIComponent(new URL('..', import.meta.url).pathname);

export default defineConfig({
  plugins: [react(), kitClassNamesPlugin()],
  base: '/',
  // ASCII output: one character outside Latin-1 would make the engine hold a whole chunk's text
  // at two bytes a character.
  esbuild: { charset: 'ascii' },
  // The catalogs and themes are shared with the back end, which embeds the same files.
  server: { fs: { allow: [checkout] } },
  build: {
    outDir: 'dist',
    emptyOutDir: true,
    target: 'es2022',
    // One stylesheet for every window, files for every asset (the logo is a file of its own).
    cssCodeSplit: false,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    rollupOptions: {
      // The settings window has a page of its own, which loads the settings view's code alone.
      input: { index: 'index.html', settings: 'settings.html' },
      output: {
        // The published libraries in one chunk, the bundler's module runtime in another, apart
        // from the program's own code.
        manualChunks: (id) => {
          if (id.startsWith('\0commonjsHelpers')) return '_commonjsHelpers';
          return id.includes('/node_modules/') ? 'vendor' : undefined;
        },
        // Code shared by the lazily loaded modules stays in the entry rather than in a chunk of its own.
        experimentalMinChunkSize: 8_192,
        hashCharacters: 'base36',
        entryFileNames: 'assets/[name]-[hash].js',
        // What both pages load beside the libraries (the store, the commands, the texts) is named
        // for what it is, not after whichever of its modules the bundler picks.
        chunkFileNames: (chunk) =>
          chunk.moduleIds.some((id) => id.endsWith('/src/store/index.ts')) ? 'assets/shared-[hash].js' : 'assets/[name]-[hash].js',
        // The one stylesheet is named after the entry it belongs to.
        assetFileNames: (asset) =>
          asset.names.some((n) => n.endsWith('.css')) ? 'assets/index-[hash][extname]' : 'assets/[name]-[hash][extname]',
      },
    },
  },
  test: {
    environment: 'jsdom',
    // The kit's stylesheets are imported as text; the tests need that text too.
    css: { include: [/\/src\/kit\/[^/]+\.css/] },
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    reporters: ['default', './scripts/summary-reporter.ts'],
  },
});
