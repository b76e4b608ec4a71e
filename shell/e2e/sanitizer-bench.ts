// Sanitiser throughput beside DOMPurify, both returning a fragment, on the same markup in the same
// page. `window.sanitizerBench()` answers one row per fragment.
import DOMPurify from 'dompurify';
import { sanitizePluginHtml } from '../src/plugins/sanitizer';
import {
  ALLOWED_ELEMENTS, AUDIO_ATTRIBUTES, CONTROL_ATTRIBUTES, GLOBAL_ATTRIBUTES, INTERACTION_ATTRIBUTES, SOURCE_ATTRIBUTES,
  SVG_ATTRIBUTES, SVG_ELEMENTS, TRACK_ATTRIBUTES, VIDEO_ATTRIBUTES,
} from '../src/plugins/sanitizeRules';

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
  while (elapsed < 60) {
    fn(html);
    runs++;
    elapsed = performance.now() - start;
  }
  return (html.length * runs) / (elapsed / 1000);
}

const median = (xs: number[]) => {
  const sorted = [...xs].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

export interface Comparison {
  ours: number;
  theirs: number;
  adopted: number;
  ratio: number;
  adoptedRatio: number;
}

/**
 * Alternating rounds, so a busy machine slows both sides alike: the median rate of each side, and
 * the median of the per-round ratios, which pairs rounds run under the same load.
 */
function compare(html: string, rounds = 15): Comparison {
  const sides = [ours, theirs, theirsAdopted];
  for (let i = 0; i < 20; i++) for (const fn of sides) fn(html);
  const rates: number[][] = sides.map(() => []);
  for (let i = 0; i < rounds; i++) sides.forEach((fn, k) => rates[k].push(round(fn, html)));
  const [a, b, c] = rates;
  return {
    ours: median(a), theirs: median(b), adopted: median(c),
    ratio: median(a.map((x, i) => x / b[i])), adoptedRatio: median(a.map((x, i) => x / c[i])),
  };
}

// DOMPurify held to our allowlists as far as its options reach: the same elements and attributes,
// data-* attributes, and URLs limited to the schemes we keep. Set once, as a real user would.
const purify = DOMPurify(window);
purify.setConfig({
  ALLOWED_TAGS: [...ALLOWED_ELEMENTS, ...SVG_ELEMENTS],
  ALLOWED_ATTR: [
    ...GLOBAL_ATTRIBUTES, ...CONTROL_ATTRIBUTES, ...INTERACTION_ATTRIBUTES, ...VIDEO_ATTRIBUTES, ...AUDIO_ATTRIBUTES,
    ...SOURCE_ATTRIBUTES, ...TRACK_ATTRIBUTES, ...SVG_ATTRIBUTES, 'href', 'src', 'type', 'width', 'height', 'autofocus',
  ],
  ALLOW_DATA_ATTR: true,
  ALLOWED_URI_REGEXP: /^(?:https?:|data:(?:image|audio|video)\/|data:text\/vtt[,;])/i,
  RETURN_DOM_FRAGMENT: true,
});

const ours = (html: string) => sanitizePluginHtml(html);
const theirs = (html: string) => purify.sanitize(html) as unknown as DocumentFragment;
// DOMPurify's fragment lives in its inert document; shown in a window it is adopted first, which
// is what ours hands back already.
const theirsAdopted = (html: string) => document.adoptNode(theirs(html));

(window as unknown as { sanitizerBench: () => unknown[] }).sanitizerBench = () => {
  const rows = [];
  for (const [kind, unit] of [['tile', TILE], ['flyout', FLYOUT], ['popup', POPUP]] as const) {
    for (const bytes of [200, 2_000, 20_000]) {
      const html = sized(unit, bytes);
      rows.push({ kind, bytes: html.length, ...compare(html) });
    }
  }
  return rows;
};
(window as unknown as { sanitizerCompare: (html: string) => Comparison }).sanitizerCompare = compare;
