// The pre-scan's cost on the renderings plugins send and on the ones it exists to refuse:
// `npx vitest bench tests/plugins/markupScan.bench.ts`. The parse of the same markup is beside it
// where the parse itself is affordable.
import { bench, describe } from 'vitest';
import { measureRendering } from '../../src/plugins/diagnostics';

const reopened = (open: number, blocks: number) =>
  `<p>${Array.from({ length: open }, (_, i) => `<b class=c${i}>`).join('')}</p>` + '<p>x</p>'.repeat(blocks);
const kitRow = '<li class="pv-row"><span class="pv-dim">9:00</span> <b>Standup</b> <i data-lucide="clock"></i></li>';
const cases: Record<string, { html: string; target: string; parse: boolean }> = {
  'a flyout of 4,000 list rows (440 KB)': { html: `<ul>${kitRow.repeat(4_000)}</ul>`, target: 'flyout', parse: true },
  'a tile of 300 elements': { html: `<div>${'<span class="pv-dim">x</span>'.repeat(300)}</div>`, target: 'tile', parse: true },
  'a popup of 5,000 formatting elements left open (25 M built)': { html: reopened(5_000, 5_000), target: 'popup', parse: false },
  'a tile of 700 left open (491 k built)': { html: reopened(700, 700), target: 'tile', parse: false },
  'one span with 60,000 attributes': {
    html: `<span ${Array.from({ length: 60_000 }, (_, i) => `data-a${i}=1`).join(' ')}>x</span>`, target: 'tile', parse: false,
  },
  'a flyout of 200,000 words': { html: 'word '.repeat(200_000), target: 'flyout', parse: true },
};

for (const [name, { html, target, parse }] of Object.entries(cases)) {
  describe(name, () => {
    bench('pre-scan', () => void measureRendering(html, target));
    if (parse) {
      bench('parse', () => {
        const t = document.createElement('template');
        t.innerHTML = html;
      });
    }
  });
}
