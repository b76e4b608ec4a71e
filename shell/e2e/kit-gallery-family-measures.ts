// The measures the browser and WebKit tests compare for the gallery's family sections: chart bars
// and donuts, tile covers, tables, fields, overlays, motion and forced colours, read the same way
// in both engines.
import { accentColor, allInSample, alpha, css, cssColorOf, hosts, inSample, px, round } from './kit-gallery-dom';
const rect = (el: Element) => el.getBoundingClientRect();

/** Waits for the gallery's finite animations and transitions to end. */
export async function settle(): Promise<void> {
  const running = [...hosts.values()].flatMap(({ root }) => (root.firstElementChild as HTMLElement | null)?.getAnimations({ subtree: true }) ?? []);
  const finite = running.filter((a) => Number.isFinite(Number(a.effect?.getComputedTiming().endTime)));
  await Promise.all(finite.map((a) => a.finished.catch(() => undefined)));
}

function bars() {
  const items = allInSample('charts-bars', '.pv-chart-bars:not(.pv-chart-narrow) .pv-chart-bars__item');
  const area = (item: HTMLElement) => parseFloat(css(item).gridTemplateRows.split(' ')[0]);
  const narrow = inSample('charts-bars', '.pv-chart-narrow');
  return {
    shares: items.map((item) => round(rect(item.querySelector('.pv-chart-bars__bar') as Element).height / area(item))),
    accent: css(items[1].querySelector('.pv-chart-bars__bar') as Element).backgroundColor === accentColor(),
    narrow: {
      columns: allInSample('charts-bars', '.pv-chart-narrow .pv-chart-bars__item').map((i) => round(rect(i).width)),
      scrolls: narrow.scrollWidth > narrow.clientWidth && css(narrow).overflowX === 'auto',
    },
    rowFill: rowFill(inSample('charts-bars', '.pv-chart-rows__bar')),
  };
}

// The width of a bar row's fill layer over its track's: engines write that size unresolved,
// so a child as wide as the layer's size measures it.
function rowFill(bar: HTMLElement): number {
  let depth = 0;
  let first = '';
  for (const ch of css(bar).backgroundSize) {
    depth += ch === '(' ? 1 : ch === ')' ? -1 : 0;
    if (depth === 0 && (ch === ' ' || ch === ',') && first) break;
    first += ch;
  }
  const probe = document.createElement('span');
  probe.style.cssText = `position: absolute; inline-size: ${first}`;
  bar.style.position = 'relative';
  bar.append(probe);
  const share = round(rect(probe).width / bar.clientWidth);
  probe.remove();
  bar.style.position = '';
  return share;
}

function donut() {
  const image = css(inSample('charts-donut', '.pv-chart-donut'), '::before').backgroundImage;
  return { stops: [...image.matchAll(/(\d+(?:\.\d+)?)%/g)].map((m) => Number(m[1])), first: accentColor(), image };
}

function tileCovers() {
  const size = (id: string, selector: string) => px(css(inSample(id, selector)).fontSize);
  const check = inSample('tile-cover-check', '.pv-tile-check');
  const root = inSample('tile-cover-check', '.pv-root');
  return {
    stack: [size('tile-cover-stack', '.pv-tile-stack > :first-child'), size('tile-cover-stack', '.pv-tile-stack > :last-child')],
    seg: [size('tile-cover-seg', '.pv-tile-seg > :last-child'), size('tile-cover-seg', '.pv-tile-seg > :first-child')],
    check: { fontSize: px(css(check).fontSize), rootHeight: round(rect(root).height), overflows: check.scrollHeight > Math.ceil(rect(root).height) },
    gauge: round(rect(inSample('tile-cover-gauge', '.pv-gauge')).height),
    icon: round(rect(inSample('tile-cover-line', '[data-lucide]')).width),
    // The bar's tile host passes the bar's type down, not the cover's.
    hostFont: px(css(document.querySelector('[data-sample="tile-cover-line"]') as Element).fontSize),
  };
}

function table() {
  const wrap = inSample('surfaces-tables', '.pv-table-wrap');
  wrap.scrollTop = wrap.scrollHeight;
  const th = wrap.querySelector('th') as Element;
  const sort = allInSample('surfaces-tables', '.pv-table__sort');
  return {
    wrapHeight: round(rect(wrap).height),
    scrolled: wrap.scrollTop > 0,
    headOffset: round(rect(th).top - rect(wrap).top - px(css(wrap).borderTopWidth)),
    chevrons: sort.map((b) => ({ opacity: css(b, '::after').opacity, transform: css(b, '::after').transform })),
  };
}

function fields() {
  const [required, invalid] = allInSample('fields-stack', '.pv-field-stack');
  const group = allInSample('fields-stack', '.pv-input-group > *');
  return {
    errors: [required, invalid].map((s) => css(s.querySelector('.pv-field__error') as Element).display),
    group: {
      radii: group.map((el) => [css(el).borderTopLeftRadius, css(el).borderTopRightRadius].map(px)),
      seams: group.slice(1).map((el, i) => round(rect(group[i]).right - rect(el).left)),
    },
    selects: allInSample('fields-selects', 'select.pv-select').map((s) => ({ appearance: css(s).appearance, image: css(s).backgroundImage !== 'none' })),
    shellList: { display: css(inSample('fields-selects', '.pv-select-list')).display, chevron: css(inSample('fields-selects', '.pv-select-trigger'), '::after').transform },
    placeholders: allInSample('fields-compound', '.pv-multiselect__placeholder').map((p) => css(p).display),
    panel: css(inSample('fields-compound', '.pv-multiselect__panel')).display,
    days: ['[aria-current="date"]', '.is-in-range', '.is-range-start', '.is-range-end'].map((q) => {
      const day = inSample('fields-dates', `.pv-datepicker:not(.pv-datepicker--anchored) .pv-datepicker__day${q}`);
      return { background: css(day).backgroundColor, radii: [css(day).borderTopLeftRadius, css(day).borderTopRightRadius].map(px) };
    }),
    temporal: (() => {
      const cal = inSample('fields-dates', '.pv-temporal .pv-datepicker--anchored');
      return { position: css(cal).position, width: round(rect(cal).width), row: round(rect(inSample('fields-dates', '.pv-temporal')).width) };
    })(),
    accent: accentColor(),
    range: cssColorOf('color-mix(in srgb, var(--pv-surface-2) var(--pv-bar-opacity), transparent)'),
  };
}

function overlays() {
  const modal = inSample('overlays-modal', '.pv-modal');
  const menu = inSample('overlays-menus', '.pv-dropdown.is-open > .pv-dropdown__menu');
  const context = inSample('overlays-menus', '.pv-context-menu');
  const contextBox = inSample('overlays-menus', '[data-pv-context]');
  return {
    modal: { opacity: css(modal).opacity, alpha: alpha(css(modal).backgroundColor), card: alpha(css(inSample('overlays-modal', '.pv-card')).backgroundColor) },
    menu: { display: css(menu).display, duration: css(menu).transitionDuration, background: css(menu).backgroundColor, menuBg: cssColorOf('var(--pv-menu-bg)') },
    closedMenu: css(inSample('overlays-menus', '.pv-dropdown:not(.is-open) .pv-dropdown__menu')).display,
    context: { x: round(rect(context).left - rect(contextBox).left - px(css(contextBox).borderLeftWidth)), y: round(rect(context).top - rect(contextBox).top - px(css(contextBox).borderTopWidth)) },
    hover: allInSample('overlays-menus', '.pv-hover-card__card').map((c) => ({ display: css(c).display, delay: css(c).transitionDelay })),
    sheet: (() => {
      const sheet = inSample('overlays-sheet', '.pv-drawer--bottom');
      const body = sheet.querySelector('.pv-drawer__body') as HTMLElement;
      return { share: round(rect(sheet).height / innerHeight), scrolls: body.scrollHeight > body.clientHeight };
    })(),
    drawer: round(rect(inSample('overlays-drawer', '.pv-drawer')).width),
    toast: { alpha: alpha(css(inSample('overlays-toasts', '.pv-toast')).backgroundColor) },
  };
}

function motion() {
  return {
    spinner: css(inSample('disclosure-feedback', '.pv-spinner')).animationName,
    skeleton: css(inSample('disclosure-feedback', '.pv-skeleton')).animationName,
    sweep: css(inSample('disclosure-feedback', 'progress.pv-progress:indeterminate')).animationName,
    laser: css(inSample('surfaces-cards', '.pv-card--laser'), '::before').animationName,
    accordion: css(inSample('disclosure-details', '.pv-accordion-item[open] .pv-accordion-item__body')).filter,
    stepper: css(inSample('disclosure-feedback', '.pv-stepper__step.is-done .pv-stepper__marker'), '::after').animationName,
    dropdown: css(inSample('overlays-menus', '.pv-dropdown__menu')).transitionDuration,
    eq: css(inSample('charts-motion', '.pv-eq > span')).animationName,
  };
}

function forced() {
  return {
    day: css(inSample('fields-dates', '.pv-datepicker__day[aria-selected="true"]')).backgroundColor,
    option: css(inSample('fields-selects', '.pv-select-option[aria-selected="true"]')).backgroundColor,
    bar: css(inSample('charts-bars', '.pv-chart-bars__bar')).backgroundColor,
    selectedItem: cssColorOf('SelectedItem'),
    canvasText: cssColorOf('CanvasText'),
  };
}

export const FAMILY_MEASURES: Record<string, () => unknown> = {
  fields,
  surfaces: () => ({
    table: table(),
    alerts: allInSample('surfaces-content', '.pv-alert').map((a) => css(a.querySelector('.pv-alert__title') as Element).color),
    status: ['var(--pv-info)', 'var(--pv-danger)', 'var(--pv-success)'].map(cssColorOf),
    cards: (() => {
      const [withBody] = allInSample('surfaces-cards', '.pv-card');
      const [checked, unchecked] = allInSample('surfaces-cards', '.pv-card--selectable');
      const cue = (card: Element) => css(card.querySelector('.pv-card__checked-cue') as Element, '::before').opacity;
      return { bodyPadding: css(withBody).paddingTop, checkedLaser: css(checked, '::before').animationName, cues: [cue(checked), cue(unchecked)], unchecked: css(unchecked, '::before').content };
    })(),
    gridMedia: css(inSample('surfaces-grid', '.pv-card__media')).aspectRatio,
    compare: (() => {
      const box = rect(inSample('surfaces-media', '.pv-compare'));
      return round((rect(inSample('surfaces-media', '.pv-compare__divider')).left + 1 - box.left) / box.width);
    })(),
    indicators: allInSample('surfaces-data', '.pv-indicator:has(> .pv-avatar:not(.pv-avatar--sm)) .pv-indicator__dot').map((d) => {
      const box = rect(d.parentElement as Element);
      const r = rect(d);
      return { centreX: round((r.left + r.width / 2 - box.left) / box.width), centreY: round((r.top + r.height / 2 - box.top) / box.height) };
    }),
  }),
  overlays: async () => {
    await settle();
    return overlays();
  },
  charts: () => ({ bars: bars(), donut: donut() }),
  tileCovers,
  familyMotion: motion,
  familyForced: forced,
};
