// The kit gallery: sample markup of every kit family, each in an open shadow root with a
// `pv-root[data-target]` wrapper and the kit installed, under the default theme. `?section=<name>`
// shows one section. `window.kitGallery.measure(<section>)` returns the measures the browser and
// WebKit tests compare, so both read them the same way.
import '../src/styles.css';
import { installKitStylesheet, takeKitComponents } from '../src/kit';
import componentsCss from '../src/kit/componentsText';
import { applyThemeTokens } from '../src/theme/applier';
import { defaultTheme, splitThemeDocument } from '../src/theme/defaultTheme';
import { type Sample, accentColor, allInSample, alpha, css, cssColorOf, hosts, inSample, px } from './kit-gallery-dom';
import { FAMILY_SECTIONS, TILE_COVERS } from './kit-gallery-families';
import { FAMILY_MEASURES, settle } from './kit-gallery-family-measures';

const lorem = 'Disk usage is measured every minute and kept for a day.';
const tall = Array.from({ length: 30 }, (_, i) => `<p>Line ${i + 1}</p>`).join('');
const stars = (name: string, checked: number) =>
  [1, 2, 3, 4, 5]
    .map((n) => `<label class="pv-rating__star"><input type="radio" name="${name}" value="${n}" aria-label="${n} stars"${n === checked ? ' checked' : ''}></label>`)
    .join('');
const rhythmBody = `<p>${lorem}</p><div class="pv-card">A card</div><p>After the card.</p><p>Another line.</p>`;

const SECTIONS: Record<string, Sample[]> = {
  rhythm: [
    { id: 'rhythm-flyout', target: 'flyout', width: 340, html: rhythmBody },
    { id: 'rhythm-tile', target: 'tile', width: 200, html: rhythmBody },
    { id: 'rhythm-popup', target: 'popup', width: 300, html: rhythmBody },
    {
      id: 'rhythm-flush',
      target: 'flyout',
      width: 300,
      html: `<p>Tabs</p><div data-tab-panel class="pv-flush"><div class="pv-card">First card</div><div class="pv-card">Second card</div></div>`,
    },
    {
      id: 'rhythm-split-narrow',
      target: 'flyout',
      width: 340,
      html: `<div class="pv-split"><div><p>Left pane</p><p>Second line</p></div><div class="pv-scroll">${tall}</div></div>`,
    },
    {
      id: 'rhythm-split-wide',
      target: 'flyout',
      width: 620,
      html: `<div class="pv-split"><div><p>Left pane</p><p>Second line</p></div><div class="pv-scroll">${tall}</div></div>`,
    },
  ],
  layout: [
    {
      id: 'layout-grids',
      target: 'flyout',
      width: 420,
      html: `<div class="pv-grid" style="--pv-grid-cols: 4"><span>1</span><span>2</span><span>3</span><span>4</span></div>
        <div class="pv-cols-4"><span>a</span><span>b</span><span>c</span><span>d</span></div>
        <div class="pv-cols-2"><span>left</span><span>right</span></div>
        <div class="pv-stack pv-tight"><span>stack one</span><span>stack two</span></div>
        <div class="pv-inline"><span>inline</span><span class="pv-push">pushed</span></div>
        <div class="pv-cluster"><span>one</span><span>two</span><span>three</span></div>
        <div class="pv-center">centred</div>`,
    },
    {
      id: 'layout-container',
      target: 'flyout',
      width: 820,
      html: `<div class="pv-container">plain container</div><div class="pv-container pv-container--narrow">narrow container</div>
        <p>Before the rule</p><hr class="pv-divider"><p>After the rule</p>
        <div class="pv-bento"><div class="pv-bento__item pv-bento__item--wide">wide</div><div>b</div><div>c</div><div class="pv-bento__item--tall">tall</div></div>
        <div class="pv-ratio" style="max-inline-size: 12rem"><img alt="" src="data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 4 3'%3E%3Crect width='4' height='3' fill='%23557'/%3E%3C/svg%3E"></div>`,
    },
  ],
  text: [
    {
      id: 'text-utilities',
      target: 'flyout',
      width: 340,
      html: `<div class="pv-header"><span class="pv-title">Storage</span><div class="pv-header-actions"><button class="pv-btn pv-btn--sm">Refresh</button></div></div>
        <p class="pv-text-xs">extra small</p><p class="pv-text-l">large text</p><p class="pv-text-hero">Hero</p>
        <p><span class="pv-dim">dim</span> <span class="pv-muted">muted</span> <span class="pv-faint">faint</span> <span class="pv-accent">accent</span>
        <span class="pv-ok">ok</span> <span class="pv-warn">warn</span> <span class="pv-crit">crit</span></p>
        <p class="pv-mono">12:04:55 1,024 MB</p><p class="pv-error">That name is taken.</p>
        <div class="pv-section">Section label</div><p>${lorem}</p><p class="pv-wrap">averyveryveryverylongwordthatmustbreakanywhereinsteadofoverflowing</p>
        <h3>Heading three</h3><small>small print</small> <a href="#x">a link</a><span class="pv-sr-only">read aloud only</span>
        <div class="pv-scroll" style="max-height: 4rem">${tall}</div>
        <div class="pv-reveal pv-active"><div>Revealed content</div></div><div class="pv-reveal"><div>Hidden content</div></div>
        <p class="pv-meta">Updated a minute ago</p>`,
    },
    {
      id: 'text-prose',
      target: 'flyout',
      width: 420,
      html: `<div class="pv-display">Display headline</div>
        <div class="pv-prose"><p>Prose paragraph with <code>inline code</code> in it.</p><h3>Prose heading</h3>
        <ul><li>First item</li><li>Second item</li></ul><blockquote>A quoted line.</blockquote>
        <pre>const x = 1;</pre><table><tr><th>Name</th><th>Size</th></tr><tr><td>a.txt</td><td>4 KB</td></tr></table><hr></div>`,
    },
    {
      id: 'text-decor',
      target: 'flyout',
      width: 300,
      html: `<div class="pv-mesh pv-grain" style="padding: 1rem; border-radius: 8px">Mesh with grain</div>
        <div class="pv-enter-group"><div>enter 1</div><div>enter 2</div><div>enter 3</div></div>
        <p class="pv-enter">Entering text</p><button class="pv-btn pv-press">Press</button>
        <p><i data-lucide="cpu"><svg viewBox="0 0 10 10" width="12" height="12"><circle cx="5" cy="5" r="4" fill="currentColor"/></svg></i> icon</p>`,
    },
  ],
  buttons: [
    {
      id: 'buttons-variants',
      target: 'flyout',
      width: 420,
      html: `<div class="pv-cluster"><button class="pv-btn">Default</button><button class="pv-btn pv-btn--primary">Primary</button>
        <button class="pv-btn pv-btn--outline">Outline</button><button class="pv-btn pv-btn--ghost">Ghost</button>
        <button class="pv-btn pv-btn--soft">Soft</button><button class="pv-btn pv-btn--danger">Danger</button></div>
        <div class="pv-cluster"><button class="pv-btn pv-btn--sm">Small</button><button class="pv-btn pv-btn--lg">Large</button>
        <button class="pv-btn pv-btn--icon" aria-label="Add"><svg viewBox="0 0 10 10"><path d="M5 1v8M1 5h8" stroke="currentColor"/></svg></button>
        <button class="pv-btn" disabled>Disabled</button><button class="pv-btn pv-btn--primary" aria-disabled="true">Aria disabled</button>
        <button class="pv-btn pv-btn--primary is-loading"><span class="pv-spinner"></span>Loading</button></div>
        <div class="pv-cluster"><button class="pv-btn pv-btn-primary">Alias primary <span class="pv-muted">muted</span></button>
        <button class="pv-btn pv-btn-ghost">Alias ghost</button><button class="pv-btn pv-btn-danger">Alias danger</button>
        <button class="pv-btn pv-btn-icon" aria-label="Go">→</button></div>
        <div class="pv-btn-group"><button class="pv-btn">Day</button><button class="pv-btn" aria-pressed="true">Week</button><button class="pv-btn">Month</button></div>`,
    },
    {
      id: 'buttons-small',
      target: 'flyout',
      width: 340,
      html: `<div class="pv-cluster"><button class="pv-close" aria-label="Close">×</button>
        <button class="pv-close pv-close--morph" aria-expanded="true" aria-label="Collapse"></button>
        <button class="pv-close pv-close--morph" aria-expanded="false" aria-label="Expand"></button></div>
        <div class="pv-cluster"><span class="pv-chip">Tag <button class="pv-chip__close" aria-label="Remove">×</button></span>
        <button class="pv-chip is-selected">Selected</button><button class="pv-chip">Plain</button></div>
        <div class="pv-cluster"><button class="pv-btn pv-copy">Copy</button><button class="pv-btn pv-copy is-copied">Copied</button></div>
        <nav class="pv-menubar"><div class="pv-dropdown is-open"><button class="pv-menubar__trigger">File</button></div>
        <div class="pv-dropdown"><button class="pv-menubar__trigger">Edit</button></div><div class="pv-dropdown"><button class="pv-menubar__trigger">View</button></div></nav>`,
    },
    { id: 'buttons-opacity', target: 'flyout', width: 200, html: `<button class="pv-btn">Button</button><button class="pv-choice">Choice</button>` },
    {
      id: 'buttons-opacity-60',
      target: 'flyout',
      width: 200,
      rootStyle: '--pv-bar-opacity: 60%',
      html: `<button class="pv-btn">Button</button><button class="pv-choice">Choice</button>`,
    },
  ],
  choices: [
    {
      id: 'choices-checks',
      target: 'flyout',
      width: 340,
      html: `<div class="pv-cluster"><label class="pv-check"><input type="checkbox" checked> Checked</label>
        <label class="pv-check"><input type="checkbox"> Unchecked</label>
        <label class="pv-check"><input type="radio" name="r1" checked> Radio</label>
        <label class="pv-check"><input type="checkbox" disabled> Disabled</label>
        <label class="pv-check"><input type="checkbox" aria-invalid="true"> Invalid</label></div>
        <fieldset class="pv-radio-group"><legend>Refresh</legend><label class="pv-check"><input type="radio" name="g" checked> Every minute</label>
        <label class="pv-check"><input type="radio" name="g"> Every hour</label></fieldset>
        <fieldset class="pv-radio-group pv-radio-group--inline"><legend>Units</legend><label class="pv-check"><input type="radio" name="u" checked> MB</label>
        <label class="pv-check"><input type="radio" name="u"> GB</label></fieldset>
        <div class="pv-cluster"><label class="pv-switch"><input type="checkbox" role="switch"> Off</label>
        <label class="pv-switch"><input type="checkbox" role="switch" checked> On</label>
        <input type="checkbox" class="pv-toggle" aria-label="toggle off"><input type="checkbox" class="pv-toggle" checked aria-label="toggle on"></div>`,
    },
    {
      id: 'choices-tiles',
      target: 'flyout',
      width: 340,
      html: `<div class="pv-choice-grid"><button class="pv-choice pv-active">☀<span>Light</span></button>
        <button class="pv-choice">☾<span>Dark</span></button><button class="pv-choice">◐<span>Auto</span></button></div>
        <div data-tabs><div class="pv-tabs" role="tablist"><button class="pv-tab pv-active" role="tab">Overview</button>
        <button class="pv-tab" role="tab">Details</button><button class="pv-tab" role="tab">Log</button></div>
        <div data-tab-panel>Overview panel</div><div data-tab-panel hidden class="pv-stack">Details panel</div></div>`,
    },
  ],
  range: [
    {
      id: 'range-sliders',
      target: 'flyout',
      width: 340,
      html: `<input type="range" class="pv-range" aria-label="fill" min="0" max="100" value="40" style="--pv-range-fill: 40%">
        <div class="pv-range-wrap" style="--pv-range-pct: 0"><output class="pv-range-wrap__bubble">0</output>
        <input type="range" class="pv-range" aria-label="start" min="0" max="100" value="0" style="--pv-range-fill: 0%">
        <div class="pv-range-wrap__labels"><span>0</span><span>100</span></div></div>
        <div class="pv-range-wrap" style="--pv-range-pct: 1"><output class="pv-range-wrap__bubble">100</output>
        <input type="range" class="pv-range" aria-label="end" min="0" max="100" value="100" style="--pv-range-fill: 100%">
        <div class="pv-range-wrap__labels"><span>0</span><span>100</span></div></div>
        <div class="pv-dualrange" style="--pv-dualrange-from: 0.2; --pv-dualrange-to: 0.7"><div class="pv-dualrange__values"><span>20</span><span>70</span></div>
        <div class="pv-dualrange__track"><input type="range" class="pv-range" aria-label="from" value="20"><input type="range" class="pv-range is-on-top" aria-label="to" value="70"></div></div>
        <div dir="rtl"><input type="range" class="pv-range" aria-label="rtl" min="0" max="100" value="25" style="--pv-range-fill: 25%"></div>`,
    },
    {
      id: 'range-rating',
      target: 'flyout',
      width: 340,
      html: `<fieldset class="pv-rating"><legend class="pv-sr-only">Rating</legend>${stars('stars', 3)}</fieldset>
        <fieldset class="pv-rating" disabled><legend class="pv-sr-only">Disabled rating</legend>${stars('stars-off', 2)}</fieldset>
        <div class="pv-rating pv-rating--static" role="img" aria-label="3 of 5" style="--pv-rating-value: 3"></div>
        <div class="pv-rating--static" role="img" aria-label="2.5 of 5" style="--pv-rating-value: 2.5; --pv-rating-size: 2rem"></div>`,
    },
  ],
};

// The bar's tile hosts: the global stylesheet gives them the tile content height and type limits.
const TILE_HOSTS: Array<{ id: string; scale?: string }> = [{ id: 'tile-host' }, { id: 'tile-host-s', scale: 's' }, { id: 'tile-host-l', scale: 'l' }];
const TILE_PROBE = `<div class="tile-probe" style="height: var(--pv-tile-content-h); font-size: var(--pv-tile-max-1, 7px); background: var(--pv-tile-bg)">tile</div>`;

function render(id: string): void {
  const entry = hosts.get(id);
  if (!entry) throw new Error(`no sample ${id}`);
  const wrapper = document.createElement('div');
  wrapper.className = 'pv-root';
  wrapper.setAttribute('data-target', entry.sample.target);
  if (entry.sample.rootStyle) wrapper.setAttribute('style', entry.sample.rootStyle);
  wrapper.innerHTML = entry.sample.html;
  entry.root.replaceChildren(wrapper);
  installKitStylesheet(entry.root);
}

function mount(section: string, samples: Sample[]): void {
  const block = document.createElement('section');
  block.className = 'gallery-section';
  block.dataset.section = section;
  block.innerHTML = `<h2>${section}</h2>`;
  for (const sample of samples) {
    const frame = document.createElement('div');
    frame.className = 'gallery-sample';
    if (sample.frameStyle) frame.setAttribute('style', sample.frameStyle);
    if (sample.width) frame.style.width = `${sample.width}px`;
    frame.innerHTML = `<div class="gallery-label">${sample.id} (${sample.target})</div>`;
    const host = document.createElement('div');
    host.dataset.sample = sample.id;
    frame.append(host);
    block.append(frame);
    hosts.set(sample.id, { root: host.attachShadow({ mode: 'open' }), sample });
    render(sample.id);
  }
  document.body.append(block);
}

function mountTileHosts(): void {
  const block = document.createElement('section');
  block.className = 'gallery-section';
  block.dataset.section = 'tile';
  block.innerHTML = '<h2>tile</h2>';
  const covers = TILE_COVERS.map(({ id, html }) => ({ id, scale: undefined, html }));
  for (const { id, scale, html } of [...TILE_HOSTS.map((h) => ({ ...h, html: TILE_PROBE })), ...covers]) {
    const host = document.createElement('span');
    host.className = 'pv-tile';
    host.dataset.sample = id;
    host.setAttribute('data-bar-tile', '');
    if (scale) host.setAttribute('data-tile-scale', scale);
    // Inside the bar's tile row, as the bar view places its hosts.
    const row = document.createElement('div');
    row.className = 'pv-tiles';
    row.append(host);
    block.append(row);
    const sample: Sample = { id, target: 'tile', html };
    hosts.set(id, { root: host.attachShadow({ mode: 'open' }), sample });
    render(id);
  }
  document.body.append(block);
}

// ---- measures ----

const marginTop = (el: Element) => px(css(el).marginTop);

function rhythm(id: string) {
  const children = Array.from(inSample(id, '.pv-root').children);
  return children.map((c) => marginTop(c));
}

function columns(id: string, selector: string): number {
  const el = inSample(id, selector);
  return new Set(Array.from(el.children).map((c) => Math.round(c.getBoundingClientRect().left))).size;
}

function split(id: string) {
  const scroll = inSample(id, '.pv-split > .pv-scroll');
  return {
    columns: columns(id, '.pv-split'),
    scrollHeight: Math.round(scroll.getBoundingClientRect().height),
    scrollOverflow: css(scroll).overflowY,
  };
}

function group() {
  const buttons = allInSample('buttons-variants', '.pv-btn-group > .pv-btn');
  const rects = buttons.map((b) => b.getBoundingClientRect());
  return {
    radii: buttons.map((b) => {
      const s = css(b);
      return [s.borderTopLeftRadius, s.borderTopRightRadius, s.borderBottomRightRadius, s.borderBottomLeftRadius].map(px);
    }),
    seams: rects.slice(1).map((r, i) => Math.round((rects[i].right - r.left) * 100) / 100),
    borders: buttons.map((b) => px(css(b).borderLeftWidth)),
    pressedBackground: css(buttons[1]).backgroundColor,
    accent: accentColor(),
  };
}

function morph() {
  const [open, closed] = allInSample('buttons-small', '.pv-close--morph');
  const bars = (el: Element) => ({ before: css(el, '::before').transform, after: css(el, '::after').transform });
  return { expanded: bars(open), collapsed: bars(closed), width: px(css(open, '::before').width), height: px(css(open, '::before').height) };
}

function checks() {
  const [tick, , radio] = allInSample('choices-checks', '.pv-cluster:first-child input');
  return {
    radio: { transform: css(radio, '::before').transform, width: px(css(radio, '::before').width), box: Math.round(radio.getBoundingClientRect().width * 100) / 100 },
    tick: { transform: css(tick, '::before').transform, borderLeft: px(css(tick, '::before').borderLeftWidth), borderTop: px(css(tick, '::before').borderTopWidth) },
    disabledOpacity: css(inSample('choices-checks', '.pv-check:has(input:disabled)')).opacity,
    invalidBorder: css(inSample('choices-checks', 'input[aria-invalid="true"]')).borderTopColor,
    danger: cssColorOf('var(--pv-danger)'),
  };
}

function bubbles() {
  return allInSample('range-sliders', '.pv-range-wrap').map((wrap) => {
    const input = wrap.querySelector('.pv-range') as HTMLElement;
    const bubble = wrap.querySelector('.pv-range-wrap__bubble') as HTMLElement;
    const pct = parseFloat(css(wrap).getPropertyValue('--pv-range-pct'));
    const r = input.getBoundingClientRect();
    const thumb = parseFloat(css(document.documentElement).fontSize) * 0.875; // the thumb size's default
    const b = bubble.getBoundingClientRect();
    return { pct, offset: Math.round((b.left + b.width / 2 - (r.left + thumb / 2 + pct * (r.width - thumb))) * 100) / 100 };
  });
}

function ratings() {
  const accent = accentColor();
  const filled = (id: string, selector: string) =>
    allInSample(id, `${selector} .pv-rating__star`).map((s) => css(s, '::before').backgroundColor === accent);
  const statics = allInSample('range-rating', '.pv-rating--static').map((s) => ({
    width: px(css(s).width),
    height: px(css(s).height),
    image: css(s).backgroundImage,
    maskSize: css(s).getPropertyValue('mask-size') || css(s).getPropertyValue('-webkit-mask-size'),
  }));
  return { filled: filled('range-rating', '.pv-rating:not(:disabled)'), statics };
}

function tileHosts() {
  return TILE_HOSTS.map(({ id }) => {
    const probe = inSample(id, '.tile-probe');
    return { id, height: px(css(probe).height), fontSize: px(css(probe).fontSize) };
  });
}

function opacity() {
  const read = (id: string) => ({
    button: alpha(css(inSample(id, '.pv-btn')).backgroundColor),
    choice: alpha(css(inSample(id, '.pv-choice')).backgroundColor),
  });
  return { theme: read('buttons-opacity'), sixty: read('buttons-opacity-60') };
}

const MEASURES: Record<string, () => unknown> = {
  ...FAMILY_MEASURES,
  rhythm: () => ({
    flyout: rhythm('rhythm-flyout'),
    tile: rhythm('rhythm-tile'),
    popup: rhythm('rhythm-popup'),
    flush: Array.from(inSample('rhythm-flush', '[data-tab-panel]').children).map(marginTop),
    splitNarrow: split('rhythm-split-narrow'),
    splitWide: split('rhythm-split-wide'),
  }),
  layout: () => ({
    viewport: innerWidth,
    grid: columns('layout-grids', '.pv-grid'),
    cols4: columns('layout-grids', '.pv-cols-4'),
    cols2: columns('layout-grids', '.pv-cols-2'),
    container: allInSample('layout-container', '.pv-container').map((c) => ({
      width: Math.round(c.getBoundingClientRect().width),
      left: Math.round(c.getBoundingClientRect().left - inSample('layout-container', '.pv-root').getBoundingClientRect().left),
    })),
    rootWidth: Math.round(inSample('layout-container', '.pv-root').getBoundingClientRect().width),
    divider: (() => {
      const hr = inSample('layout-container', 'hr.pv-divider');
      return { height: px(css(hr).height), top: marginTop(hr), bottom: px(css(hr).marginBottom) };
    })(),
  }),
  buttons: () => ({ group: group(), morph: morph(), opacity: opacity() }),
  choices: () => ({ checks: checks() }),
  range: () => ({ bubbles: bubbles(), ratings: ratings() }),
  tile: () => ({ hosts: tileHosts(), covers: FAMILY_MEASURES.tileCovers() }),
  motion: () => ({
    reveal: css(inSample('text-utilities', '.pv-reveal')).transitionDuration,
    enter: css(inSample('text-decor', '.pv-enter')).animationName,
    bubble: css(inSample('range-sliders', '.pv-range-wrap__bubble')).filter,
  }),
  forced: () => ({
    pressed: css(allInSample('buttons-variants', '.pv-btn-group > .pv-btn')[1]).backgroundColor,
    pressedOutline: css(allInSample('buttons-variants', '.pv-btn-group > .pv-btn')[1]).outlineStyle,
    pressedOffset: css(allInSample('buttons-variants', '.pv-btn-group > .pv-btn')[1]).outlineOffset,
    selectedItem: cssColorOf('SelectedItem'),
    morphBar: css(inSample('buttons-small', '.pv-close--morph'), '::before').backgroundColor,
    buttonText: cssColorOf('ButtonText'),
  }),
};

function measure(name: string): unknown {
  const fn = MEASURES[name];
  if (!fn) throw new Error(`no measure ${name}`);
  return fn();
}

/** Renders every shown sample again and reports each root's adopted sheets. */
function adoption() {
  for (const id of hosts.keys()) render(id);
  const lists = [...hosts.values()].map(({ root }) => root.adoptedStyleSheets);
  return {
    roots: lists.length,
    counts: lists.map((l) => l.length),
    shared: lists.every((l) => l.every((sheet, i) => sheet === lists[0][i])),
    styleElements: [...hosts.values()].reduce((n, { root }) => n + root.querySelectorAll('style[data-pv-kit]').length, 0),
  };
}

// The kit's whole styling from the start: what is measured here is the kit, not when it is read.
takeKitComponents(componentsCss);
applyThemeTokens(splitThemeDocument(defaultTheme).tokens);
// `?section=a,b` shows several sections.
const wanted = new URLSearchParams(location.search).get('section')?.split(',');
const shown = (name: string) => !wanted || wanted.includes(name);
for (const [name, samples] of Object.entries({ ...SECTIONS, ...FAMILY_SECTIONS })) if (shown(name)) mount(name, samples);
if (shown('tile')) mountTileHosts();
// The value bubble shows while its slider holds focus.
if (hosts.has('range-sliders')) (hosts.get('range-sliders')?.root.querySelectorAll('.pv-range-wrap .pv-range')[1] as HTMLElement).focus();
// The native popover opens from its invoker, which also makes the invoker its anchor.
(hosts.get('overlays-menus')?.root.querySelector('[popovertarget]') as HTMLButtonElement | null)?.click();

declare global {
  interface Window {
    kitGallery: { measure: typeof measure; adoption: typeof adoption; settle: typeof settle; sections: string[] };
  }
}
window.kitGallery = { measure, adoption, settle, sections: [...Object.keys(SECTIONS), ...Object.keys(FAMILY_SECTIONS), 'tile'] };
