/// <reference types="vitest/config" />
import { defineConfig } from 'vite';
import react from '@vitejs/plugin-react';

const checkout = decodeURIComponent(new URL('..', import.meta.url).pathname);

export default defineConfig({
  plugins: [react()],
  base: './',
  // The catalogs and themes are shared with the back end, which embeds the same files.
  server: { fs: { allow: [checkout] } },
  build: { outDir: 'dist', emptyOutDir: true, target: 'es2022', chunkSizeWarningLimit: 1024 },
  test: {
    environment: 'jsdom',
    // The kit's stylesheets are imported as text; the tests need that text too.
    css: { include: [/\/src\/kit\/[^/]+\.css/] },
    include: ['tests/**/*.test.ts', 'tests/**/*.test.tsx'],
    reporters: ['default', './scripts/summary-reporter.ts'],
  },
});
