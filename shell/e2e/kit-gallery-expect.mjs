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
  tile: ({ hosts, covers: c }) =>
    collect([
      [hosts.every((h) => h.height === 28), `a tile host resolves --pv-tile-content-h to 28px: ${JSON.stringify(hosts)}`],
      [same(hosts.map((h) => h.fontSize), [7, 12, 15]), `scale s and l set the first line's limit, none leaves it unset: ${JSON.stringify(hosts)}`],
      [same(c.stack, [13, 10]) && same(c.seg, [13, 10]), `stacked lines clamp to --pv-fs-l and --pv-fs-xs in a 28px tile: ${c.stack} / ${c.seg}`],
      [c.check.fontSize === 8 && c.check.rootHeight === 28 && c.check.overflows, `a tile checklist is set at 0.5rem and its third item passes the root's height: ${JSON.stringify(c.check)}`],
      [c.gauge === 28 && near(c.icon, 16.8, 0.1), `a tile gauge is the content height, an icon 1.4em: ${c.gauge}, ${c.icon}`],
      [c.hostFont === 12, `the bar's tile host keeps the bar's type, not the cover's: ${c.hostFont}`],
    ]),
  fields: (m) =>
    collect([
      [same(m.errors, ['none', 'block']), `a field stack shows its error only once its control is invalid: ${m.errors}`],
      [same(m.group.radii, [[6, 0], [0, 0], [0, 6]]) && same(m.group.seams, [1, 1]), `an input group rounds only its outer corners, borders single: ${JSON.stringify(m.group)}`],
      [m.selects.every((s) => !s.image) && m.selects[1].appearance !== 'none', `a native-marked select keeps the platform look, none keeps an image: ${JSON.stringify(m.selects)}`],
      [m.shellList.display === 'block' && m.shellList.chevron === 'matrix(-1, 0, 0, -1, 0, 0)', `an open shell shows its list and turns its chevron: ${JSON.stringify(m.shellList)}`],
      [same(m.placeholders, ['none', 'block']) && m.panel === 'block', `the multiselect placeholder hides once a pill is there: ${m.placeholders}, panel ${m.panel}`],
      [m.days[0].background === m.accent && m.days[2].background === m.accent && m.days[3].background === m.accent, `today selected and the range ends are accent-filled: ${JSON.stringify(m.days)}`],
      [m.days[1].background === m.range && same(m.days[1].radii, [0, 0]), `days inside the range are a square band: ${JSON.stringify(m.days[1])}`],
      [same(m.days[2].radii, [4, 0]) && same(m.days[3].radii, [0, 4]), `the range ends square the corners facing the band: ${JSON.stringify(m.days)}`],
      [m.temporal.position === 'static' && m.temporal.width === m.temporal.row, `the temporal picker's calendar is a full-width block: ${JSON.stringify(m.temporal)}`],
    ]),
  surfaces: (m) =>
    collect([
      [m.table.wrapHeight === 230 && m.table.scrolled && near(m.table.headOffset, 0), `a sticky table scrolls in a 14.375rem wrapper, its header at the top: ${JSON.stringify(m.table)}`],
      [m.table.chevrons[0].opacity === '1' && m.table.chevrons[0].transform === 'matrix(1, 0, 0, -1, 0, 0)' && m.table.chevrons[1].opacity === '0.4',
        `an ascending column flips its full chevron, an unsorted one dims it: ${JSON.stringify(m.table.chevrons)}`],
      [same(m.alerts, m.status), `alerts take their titles from their status colours: ${m.alerts}`],
      [m.cards.bodyPadding === '0px' && m.cards.checkedLaser === 'pv-laser' && same(m.cards.cues, ['1', '0']) && m.cards.unchecked === 'none',
        `a card with a body has no padding; a checked selectable card runs the ring and shows its check: ${JSON.stringify(m.cards)}`],
      [m.gridMedia === '5 / 2', `card media in a narrow grid are 5 / 2: ${m.gridMedia}`],
      [near(m.compare, 0.3, 0.01), `the comparison divider stands at 30%: ${m.compare}`],
      [same(m.indicators, [{ centreX: 0.86, centreY: 0.14 }, { centreX: 0.14, centreY: 0.14 }]), `an avatar's dot sits 14% in, mirrored right to left: ${JSON.stringify(m.indicators)}`],
    ]),
  overlays: (m) =>
    collect([
      [m.modal.opacity === '1' && m.modal.alpha === 1 && m.modal.card === 0.6, `at 60% a modal stays opaque, a card does not: ${JSON.stringify(m.modal)}`],
      [m.menu.display === 'block' && m.menu.background === m.menu.menuBg && m.closedMenu === 'none', `an open dropdown shows on the menu colour, a closed one not at all: ${JSON.stringify(m.menu)}`],
      [same(m.context, { x: 120, y: 40 }), `a context menu's corner is at its position: ${JSON.stringify(m.context)}`],
      [m.hover[0].display === 'block' && m.hover[0].delay === '0s' && m.hover[1].display === 'none', `an is-open hover card shows at once: ${JSON.stringify(m.hover)}`],
      [near(m.sheet.share, 0.85, 0.01) && m.sheet.scrolls, `a tall bottom sheet is cut at 85% and its body scrolls: ${JSON.stringify(m.sheet)}`],
      [near(m.drawer, 253), `a drawer is 15.8125rem wide: ${m.drawer}`],
      [m.toast.alpha === 1, `toasts are opaque: ${m.toast.alpha}`],
    ]),
  charts: ({ bars: b, donut: d }) =>
    collect([
      [b.shares.length === 4 && b.shares.every((v, i) => near(v, [0.5, 1, 0, 1][i], 0.02)), `bars of 50, 100, 0 and 150 are half, full, zero and full height: ${b.shares}`],
      [b.accent, 'the accent column is accent-filled'],
      [b.narrow.columns.length === 8 && b.narrow.columns.every((w) => w === 36) && b.narrow.scrolls, `eight columns in 240px keep 2.25rem and scroll: ${JSON.stringify(b.narrow)}`],
      [near(b.rowFill, 0.4, 0.01), `a bar row fills 40% of its track: ${b.rowFill}`],
      [same(d.stops, [30, 50, 50, 50]) && d.image.startsWith(`conic-gradient(${d.first}`), `a 30 and 20 donut has hard stops at 30% and 50%, the track after: ${d.image}`],
    ]),
};
