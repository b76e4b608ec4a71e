// What the kit gallery's measures must be under the default theme, in every engine. Each check
// takes a section's measure (see kit-gallery.ts) and returns the problems found.

const same = (a, b) => JSON.stringify(a) === JSON.stringify(b);
const near = (a, b, slack = 0.5) => Math.abs(a - b) <= slack;

function collect(rules) {
  return rules.filter(([ok]) => !ok).map(([, text]) => text);
}

// translateX of a computed `matrix(a, b, c, d, tx, ty)`, 0 for none.
export function translateX(transform) {
  const m = /^matrix\(([^)]+)\)$/.exec(transform ?? '');
  return m ? Number(m[1].split(',')[4]) : 0;
}
function scaleOf(transform) {
  const m = /^matrix\(([^)]+)\)$/.exec(transform ?? '');
  if (!m) return 1;
  const [a, b] = m[1].split(',').map(Number);
  return Math.round(Math.hypot(a, b) * 1000) / 1000;
}

export const expectations = {
  rhythm: (m) =>
    collect([
      [same(m.flyout, [0, 16, 16, 8]), `flyout root: a card and the line after it get 16px, a plain line 8px: ${m.flyout}`],
      [same(m.tile, [0, 0, 0, 0]), `tile root: no top margins: ${m.tile}`],
      [same(m.popup, [0, 16, 16, 4]), `popup root: the card keeps 16px, plain lines 4px: ${m.popup}`],
      [same(m.flush, [0, 0]), `pv-flush removes the surface gap: ${m.flush}`],
      [m.splitNarrow.columns === 1 && m.splitNarrow.scrollOverflow === 'visible', `narrow split stacks and does not scroll: ${JSON.stringify(m.splitNarrow)}`],
      [m.splitWide.columns === 2 && m.splitWide.scrollOverflow === 'auto', `split of 36rem or more shows two columns and scrolls: ${JSON.stringify(m.splitWide)}`],
    ]),
  layoutWide: (m) =>
    collect([
      [m.grid === 4, `an inline --pv-grid-cols of 4 gives 4 columns: ${m.grid}`],
      [m.cols4 === 4 && m.cols2 === 2, `above 60rem pv-cols-4 has 4 columns: ${m.cols4}/${m.cols2}`],
      [m.container[0].width === m.rootWidth && m.container[0].left === 0, `a plain container spans the width: ${JSON.stringify(m.container[0])}`],
      [m.container[1].width === 736 && near(m.container[1].left, (m.rootWidth - 736) / 2, 1), `a narrow container is 46rem, centred: ${JSON.stringify(m.container[1])}`],
      [same(m.divider, { height: 1, top: 6, bottom: 6 }), `a divider is a 1px line with --pv-space-s around it: ${JSON.stringify(m.divider)}`],
    ]),
  buttons: (m) =>
    collect([
      [same(m.group.radii, [[4, 0, 0, 4], [0, 0, 0, 0], [0, 4, 4, 0]]), `only the group's outer corners are rounded: ${JSON.stringify(m.group.radii)}`],
      [same(m.group.seams, [1, 1]) && same(m.group.borders, [1, 1, 1]), `neighbours overlap by their 1px border: ${m.group.seams}`],
      [m.group.pressedBackground === m.group.accent, `the pressed segment has the accent fill: ${m.group.pressedBackground}`],
      [translateX(m.morph.expanded.before) === 0 && translateX(m.morph.expanded.after) === 0, `an expanded morph is a centred X: ${JSON.stringify(m.morph.expanded)}`],
      [near(translateX(m.morph.collapsed.before), -4.48, 0.05) && near(translateX(m.morph.collapsed.after), 4.48, 0.05),
        `a collapsed morph moves its bars 0.28rem apart: ${JSON.stringify(m.morph.collapsed)}`],
      [m.morph.width === 10 && m.morph.height === 2, `morph bars are 0.625rem by 2px: ${m.morph.width}x${m.morph.height}`],
      [same(m.opacity.theme, { button: 0.92, choice: 0.92 }), `controls take the theme's 92% opacity: ${JSON.stringify(m.opacity.theme)}`],
      [same(m.opacity.sixty, { button: 0.6, choice: 0.6 }), `a root at 60% shows the controls at 0.6: ${JSON.stringify(m.opacity.sixty)}`],
    ]),
  choices: ({ checks: c }) =>
    collect([
      [scaleOf(c.radio.transform) === 0.4 && c.radio.width === c.radio.box, `a checked radio shows a dot of 0.4 of its box: ${JSON.stringify(c.radio)}`],
      [c.tick.borderLeft === 2 && c.tick.borderTop === 0 && c.tick.transform.startsWith('matrix(0.707107, -0.707107'),
        `a checked box shows a tick turned -45deg: ${JSON.stringify(c.tick)}`],
      [c.disabledOpacity === '0.55', `a disabled check's label is at 0.55: ${c.disabledOpacity}`],
      [c.invalidBorder === c.danger, `an invalid check has the danger border: ${c.invalidBorder}`],
    ]),
  range: ({ bubbles, ratings }) =>
    collect([
      [bubbles.length === 2 && bubbles.every((b) => near(b.offset, 0)), `the bubble sits over the thumb at both ends: ${JSON.stringify(bubbles)}`],
      [same(ratings.filled, [true, true, true, false, false]), `the third checked star fills stars one to three: ${ratings.filled}`],
      [ratings.statics[0].width === 130 && ratings.statics[0].height === 26 && / 60%/.test(ratings.statics[0].image),
        `a static 3 of 5 fills three of five 1.625rem stars: ${JSON.stringify(ratings.statics[0])}`],
      [ratings.statics[1].width === 160 && ratings.statics[1].maskSize === '32px 32px', `with 2rem stars the rating is 10rem wide: ${JSON.stringify(ratings.statics[1])}`],
    ]),
  tile: ({ hosts }) =>
    collect([
      [hosts.every((h) => h.height === 28), `a tile host resolves --pv-tile-content-h to 28px: ${JSON.stringify(hosts)}`],
      [same(hosts.map((h) => h.fontSize), [7, 12, 15]), `scale s and l set the first line's limit, none leaves it unset: ${JSON.stringify(hosts)}`],
    ]),
};
