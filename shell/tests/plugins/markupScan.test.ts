import { describe, expect, it } from 'vitest';
import { scanMarkup } from '../../src/plugins/markupScan';

const built = (html: string) => {
  const t = document.createElement('template');
  t.innerHTML = html;
  return t.content.querySelectorAll('*').length;
};
const wide = { elements: 1e9, attributes: 1e9, elementAttributes: 1e9 };

// A small deterministic generator of markup: the parser's awkward corners more often than a
// page would have them.
function random(seed: number) {
  let x = seed >>> 0 || 1;
  return (n: number) => {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    return (x >>> 0) % n;
  };
}
const PIECES = [
  '<b>', '</b>', '<i class=a>', '</i>', '<a href=x>', '</a>', '<u>', '</u>', '<nobr>', '</nobr>', '<font color=red>', '</font>',
  '<p>', '</p>', '<div>', '</div>', '<span>', '</span>', '<li>', '</li>', '<ul>', '</ul>', '<dd>', '<dt>', '</dl>', '<dl>',
  '<h1>', '</h1>', '<h2>', '<button>', '</button>', '<table>', '</table>', '<tr>', '</tr>', '<td>', '</td>', '<th>',
  '<tbody>', '</tbody>', '<caption>', '</caption>', '<col>', '<colgroup>', '<svg>', '</svg>', '<path/>', '<foreignObject>',
  '</foreignObject>', '<math>', '</math>', '<mi>', '</mi>', '<select>', '</select>', '<option>', '<form>', '</form>',
  '<template>', '</template>', '<br>', '</br>', '<img>', '<hr>', '<pre>', '</pre>', '<object>', '</object>', '<marquee>',
  '</marquee>', '<textarea>t</textarea>', '<style>s<b></style>', '<!-- c -->', '<em>', '</em>', '<strong>', '</strong>',
  '<section>', '</section>', '<input>', '<ruby>', '<rt>', '</ruby>', 'x', ' ', 'text', '<b class="k">',
];
function markup(rand: (n: number) => number, length: number): string {
  let out = '';
  for (let k = 0; k < length; k++) out += PIECES[rand(PIECES.length)];
  return out;
}

const reopened = (open: number, blocks: number) =>
  `<p>${Array.from({ length: open }, (_, i) => `<b class=c${i}>`).join('')}</p>` + '<p>x</p>'.repeat(blocks);
const kit =
  '<div class="pv-stack"><h3 class="pv-title">Today</h3><ul class="pv-list">' +
  '<li><span class="pv-dim">9:00</span> <b>Standup</b></li>'.repeat(20) +
  '</ul><table class="pv-table"><tr><th>a</th><th>b</th></tr>' + '<tr><td>1</td><td><i>2</i></td></tr>'.repeat(10) +
  '</table><svg viewBox="0 0 24 24"><path d="M0 0h24"/><circle r="2"/></svg><p>done <a href="https://x">more</a></p></div>';

describe('scanMarkup against the parser', () => {
  // What a plugin writes, and what the parser makes of formatting left open or misnested.
  it.each([
    { what: 'kit markup', html: kit },
    { what: 'formatting left open in later blocks', html: reopened(40, 60) },
    { what: 'the same formatting left open three times at most', html: '<p><b><b><b><b><b></p>' + '<p>x</p>'.repeat(20) },
    { what: 'a misnested end tag', html: '<b>1<p>2</b>3</p>'.repeat(30) },
    { what: 'a misnested end tag across formatting', html: '<a><i><u><s><div>x</a>y</div>'.repeat(10) },
    { what: 'cells and rows the table lacks', html: '<table><td>1<td>2<tr><td>3</table>'.repeat(10) },
    { what: 'text inside an svg', html: '<i><p></i><svg><text>x<tspan>y</tspan></text></svg>z</p>' },
    { what: 'raw text that looks like tags', html: '<b><p><textarea><p><b></textarea><style><i></style>x' },
    { what: 'an end tag of p with none open', html: '<div>' + '</p></br>'.repeat(10) },
    { what: "a noscript's content, which is text", html: '<p><b>x</p><noscript><p><b>y</noscript>z' },
    { what: 'content begun with a table row', html: '<tr><td>1<tr><td><b>2</b><tr><th>3' },
    { what: 'a ruby text outside a ruby', html: '<p><rb><s><pre><s>x' },
    { what: 'a caption with a table inside', html: '<caption><table><font size=2><tbody><svg>' },
  ])('counts what the parser builds: $what', ({ html }) => {
    expect(scanMarkup(html, wide).elements).toBe(built(html));
  });

  it.each([
    { what: 'elements', html: reopened(200, 200), bounds: { elements: 20_000 }, over: 'elements' },
    { what: 'attributes on one element', html: `<span ${'a=1 '.repeat(101)}>`, bounds: { elementAttributes: 100 }, over: 'elementAttributes' },
    { what: 'attributes rebuilt with their elements', html: `<p><b a=1 b=2>${'</p><p>x'.repeat(60)}`, bounds: { attributes: 100 }, over: 'attributes' },
    { what: 'nesting', html: '<span>'.repeat(513), bounds: {}, over: 'nesting' },
  ])('stops at the bound of $what', ({ html, bounds, over }) => {
    expect(scanMarkup(html, { ...wide, ...bounds }).over).toBe(over);
  });

  it('stops counting not far past the bound, at a cost that follows the bound', () => {
    const cost = scanMarkup(reopened(500, 20_000), { ...wide, elements: 1_500 });
    expect(cost.over).toBe('elements');
    expect(cost.stopped).toBe(true);
    expect(cost.elements).toBeLessThan(1_500 * 17);
  });

  it('never counts fewer elements than the parser builds', () => {
    const misses: string[] = [];
    for (let seed = 1; seed <= 3000; seed++) {
      const rand = random(seed);
      const html = markup(rand, 5 + rand(60));
      const want = built(html);
      const got = scanMarkup(html, wide).elements;
      if (got < want) misses.push(`${want} > ${got}: ${html}`);
    }
    expect(misses.slice(0, 5)).toEqual([]);
    // 3,000 documents parsed twice: seconds on a busy machine of two cores.
  }, 60_000);
});
