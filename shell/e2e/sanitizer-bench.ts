// Sanitiser throughput beside DOMPurify, both returning a fragment, on the same markup in the same
// page. `window.sanitizerBench()` answers one row per fragment.
import DOMPurify from 'dompurify';
import { sanitizePluginHtml } from '../src/plugins/sanitizer';

const TILE = '<div class="pv-tile pv-inline"><i data-lucide="cpu"></i><span class="pv-mono">42%</span><span class="pv-faint" title="load">1.2</span></div>';
const FLYOUT =
  '<section class="pv-stack"><h3>Disks</h3><table class="pv-table"><thead><tr><th data-pv-sort>Mount</th><th>Used</th></tr></thead>' +
  '<tbody><tr><td>/</td><td><progress value="40" max="100"></progress></td></tr></tbody></table>' +
  '<form><input data-field="q" placeholder="Filter" required><button type="submit" data-action="go" class="pv-btn">Go</button></form>' +
  '<a href="https://example.test/disks">More</a><img src="https://example.test/i.png" alt="chart" width="40"></section>';
const POPUP =
  '<article class="pv-card"><header><strong>Build finished</strong><time datetime="2026-01-01">now</time></header>' +
  '<p>All <b>12</b> checks passed on <code>main</code>; <span style="color: var(--pv-success)">green</span>.</p>' +
  '<svg viewBox="0 0 10 10" class="pv-icon"><path d="M1 5l3 3 5-7" stroke="currentColor" fill="none"></path></svg>' +
  '<ul><li>lint</li><li>unit</li><li onclick="x()">e2e</li></ul><script>ignored()</script><button data-action="open">Open</button></article>';

function sized(unit: string, bytes: number): string {
  let out = '';
  while (out.length < bytes) out += unit;
  return out;
}

// Bytes per second over one short round.
function round(fn: (html: string) => DocumentFragment, html: string): number {
  let runs = 0;
  const start = performance.now();
  let elapsed = 0;
  while (elapsed < 80) {
    fn(html);
    runs++;
    elapsed = performance.now() - start;
  }
  return (html.length * runs) / (elapsed / 1000);
}

const median = (xs: number[]) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

/** Alternating rounds, so a busy machine slows both sides alike; the median of each. */
function compare(html: string): [number, number, number] {
  const sides = [ours, theirs, theirsAdopted];
  for (let i = 0; i < 20; i++) for (const fn of sides) fn(html);
  const rates: number[][] = sides.map(() => []);
  for (let i = 0; i < 9; i++) sides.forEach((fn, k) => rates[k].push(round(fn, html)));
  return rates.map(median) as [number, number, number];
}

const ours = (html: string) => sanitizePluginHtml(html);
const theirs = (html: string) => DOMPurify.sanitize(html, { RETURN_DOM_FRAGMENT: true }) as DocumentFragment;
// DOMPurify's fragment lives in its inert document; shown in a window it is adopted first, which
// is where the nodes are made in the window's document, as ours are from the start.
const theirsAdopted = (html: string) => document.importNode(theirs(html), true);

(window as unknown as { sanitizerBench: () => unknown[] }).sanitizerBench = () => {
  const rows = [];
  for (const [kind, unit] of [['tile', TILE], ['flyout', FLYOUT], ['popup', POPUP]] as const) {
    for (const bytes of [200, 2_000, 20_000]) {
      const html = sized(unit, bytes);
      const [a, b, c] = compare(html);
      rows.push({ kind, bytes: html.length, oursMBps: a / 1e6, dompurifyMBps: b / 1e6, adoptedMBps: c / 1e6, ratio: a / b, adoptedRatio: a / c });
    }
  }
  return rows;
};
(window as unknown as { sanitizerCompare: (html: string) => [number, number, number] }).sanitizerCompare = compare;
