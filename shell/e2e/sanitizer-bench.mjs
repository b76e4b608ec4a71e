// Benchmark, not a test: our plugin-markup sanitiser beside DOMPurify in Chromium, bytes of markup
// per second on tile, flyout and popup fragments of 0.2, 2 and 20 KB, each returning a fragment.
// Usage: node e2e/sanitizer-bench.mjs (from shell/)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { serveFolder } from './kit-gallery-serve.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const out = fs.mkdtempSync(path.join(os.tmpdir(), 'plivor-sanitizer-bench-'));
const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'plivor-bench-chromium-'));
const { build } = await import('vite');
await build({
  configFile: false, root: here, base: './', logLevel: 'warn',
  build: { outDir: out, emptyOutDir: true, target: 'es2022', rollupOptions: { input: path.join(here, 'sanitizer-bench.html') } },
});
const { server, base } = await serveFolder(out);
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.PLIVOR_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
});
let worst = Infinity;
try {
  const page = await context.newPage();
  await page.goto(`${base}/sanitizer-bench.html`);
  await page.waitForFunction(() => !!window.sanitizerBench);
  const rows = await page.evaluate(() => window.sanitizerBench());
  console.log('fragment      bytes   ours MB/s   DOMPurify MB/s   ratio   DOMPurify+adopt MB/s   ratio');
  for (const r of rows) {
    worst = Math.min(worst, r.ratio);
    console.log(
      `${r.kind.padEnd(8)} ${String(r.bytes).padStart(8)} ${r.oursMBps.toFixed(2).padStart(11)} ${r.dompurifyMBps.toFixed(2).padStart(16)} ${r.ratio.toFixed(2).padStart(7)}x` +
        ` ${r.adoptedMBps.toFixed(2).padStart(22)} ${r.adoptedRatio.toFixed(2).padStart(7)}x`,
    );
  }
  console.log(`lowest ratio ${worst.toFixed(2)}x (target 0.5x, stretch 1x)`);
} finally {
  await context.close();
  server.close();
  fs.rmSync(out, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
process.exit(0);
