// Benchmark, not a test: our plugin-markup sanitiser beside DOMPurify in Chromium, bytes of markup
// per second on tile, flyout and popup fragments of 0.2, 2 and 20 KB, each returning a fragment.
// Usage: node e2e/sanitizer-bench.mjs [--passes N] (from shell/; 3 passes by default)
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
const { kitClassNamesPlugin } = await import('../scripts/kit-class-names.mjs');
await build({
  configFile: false, plugins: [kitClassNamesPlugin()], root: here, base: './', logLevel: 'warn',
  build: { outDir: out, emptyOutDir: true, target: 'es2022', rollupOptions: { input: path.join(here, 'sanitizer-bench.html') } },
});
const { server, base } = await serveFolder(out);
const context = await chromium.launchPersistentContext(profile, {
  executablePath: process.env.PLIVOR_CHROMIUM ?? '/usr/bin/chromium',
  headless: true,
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run'],
});
// Whole passes in fresh pages, each cell the median over passes: one noisy pass moves nothing.
const flag = process.argv.indexOf('--passes');
const passes = Math.max(1, Number(flag > 0 ? process.argv[flag + 1] : 3) || 3);
const median = (xs) => {
  const sorted = [...xs].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};
let worst = Infinity;
try {
  const runs = [];
  for (let i = 0; i < passes; i++) {
    const page = await context.newPage();
    await page.goto(`${base}/sanitizer-bench.html`);
    await page.waitForFunction(() => !!window.sanitizerBench);
    runs.push(await page.evaluate(() => window.sanitizerBench()));
    await page.close();
  }
  const cell = (r, key) => median(runs.map((rows) => rows[r][key]));
  console.log(`medians of ${passes} passes (DOMPurify held to our allowlists, both returning a fragment)`);
  console.log('fragment      bytes   ours MB/s   DOMPurify MB/s   ratio   DOMPurify+adopt MB/s   ratio');
  runs[0].forEach((row, r) => {
    const ratio = cell(r, 'ratio');
    worst = Math.min(worst, ratio);
    console.log(
      `${row.kind.padEnd(8)} ${String(row.bytes).padStart(8)} ${(cell(r, 'ours') / 1e6).toFixed(2).padStart(11)}` +
        ` ${(cell(r, 'theirs') / 1e6).toFixed(2).padStart(16)} ${ratio.toFixed(2).padStart(7)}x` +
        ` ${(cell(r, 'adopted') / 1e6).toFixed(2).padStart(22)} ${cell(r, 'adoptedRatio').toFixed(2).padStart(7)}x`,
    );
  });
  console.log(`lowest ratio ${worst.toFixed(2)}x (target 0.5x, stretch 1x)`);
} finally {
  await context.close();
  server.close();
  fs.rmSync(out, { recursive: true, force: true });
  fs.rmSync(profile, { recursive: true, force: true });
}
process.exit(0);
