import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import '../../src/plugins';
import { bindKitEvents, enhanceKitRoot, initKitScope, kitEnhancers, kitRegistry, type KitStop } from '../../src/plugins/kit';
import { percentText, splitCode, splitTags } from '../../src/plugins/kitForms';
import { compareCells, numericSortKey } from '../../src/plugins/kitTables';
import { addMonths, dayAfterKey, isoDate, monthGrid, parseIsoDate } from '../../src/plugins/kitDates';
import { clockText, countdownParts, formatterCacheSize, isoWeek, offsetText, runningCountdowns, zonedFormatter } from '../../src/plugins/kitClocks';
import { durationMs, formatTween, parseTweenNumber, sparklinePoints, tweenEase } from '../../src/plugins/kitCharts';
import { intervalOf, marqueeMotion } from '../../src/plugins/kitContent';
import { placeList, typeaheadMatch } from '../../src/plugins/kitSelect';
import { clampMenuPoint } from '../../src/plugins/kitMenus';
import { ICON_ALIASES, KIT_ICON_NAMES, drawKitIcon } from '../../src/plugins/kitIcons';
import { install } from '../fakeBridge';
import { freshPluginBridge } from './pluginBridge';
// @ts-expect-error: a plain Node script without type declarations
import { iconModuleText, isoWeekOf } from './kitNode.mjs';

let unbind: (() => void) | null = null;
beforeAll(() => {
  freshPluginBridge();
  unbind = bindKitEvents(document);
  return () => {
    unbind?.();
    install(null);
  };
});

const hosts: HTMLElement[] = [];
afterEach(() => {
  for (const h of hosts.splice(0)) h.remove();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** A plugin root as the renderer builds it, with the kit's listeners on its shadow root. */
function mount(html: string, scope = 'demo/main/flyout'): { root: HTMLElement; shadow: ShadowRoot } {
  const host = document.createElement('div');
  document.body.append(host);
  hosts.push(host);
  const shadow = host.attachShadow({ mode: 'open' });
  bindKitEvents(shadow);
  const root = document.createElement('div');
  root.className = 'pv-root';
  root.setAttribute('data-target', 'flyout');
  root.setAttribute('data-pv-scope', scope);
  root.innerHTML = html;
  shadow.append(root);
  initKitScope(root);
  return { root, shadow };
}

const key = (el: Element, k: string) => el.dispatchEvent(new KeyboardEvent('keydown', { key: k, bubbles: true, composed: true, cancelable: true }));
const click = (el: Element) => el.dispatchEvent(new MouseEvent('click', { bubbles: true, composed: true, cancelable: true }));

describe('the registry', () => {
  it('has every named slot filled once the front end loads', () => {
    const empty = kitRegistry().filter((e) => e.handler === null).map((e) => `${e.type}: ${e.name}`);
    expect(empty).toEqual([]);
    expect(kitRegistry().filter((e) => e.type === 'click')).toHaveLength(22);
  });
});

describe('form controls', () => {
  it('splits one-time codes and typed tags', () => {
    expect(splitCode('123456', 6)).toEqual({ values: ['1', '2', '3', '4', '5', '6'], overflow: false });
    expect(splitCode('1234567', 6).overflow).toBe(true);
    expect(splitCode('12', 4).values).toEqual(['1', '2', '', '']);
    expect(splitTags('a,b, c')).toEqual({ add: ['a', 'b'], rest: 'c' });
    expect(splitTags(' ,,x,  ')).toEqual({ add: ['x'], rest: '' });
    expect(percentText(0.4)).toBe('40%');
    expect(percentText(1 / 3)).toBe('33.3333333333%');
  });

  it('fills six slots from a paste without white space and marks an overlong paste invalid', () => {
    const { root, shadow } = mount(`<div data-pv-otp>${'<input maxlength="1">'.repeat(6)}</div>`);
    const slots = Array.from(root.querySelectorAll('input'));
    const paste = (text: string) => {
      const e = new Event('paste', { bubbles: true, composed: true, cancelable: true });
      Object.defineProperty(e, 'clipboardData', { value: { getData: () => text } });
      slots[0].dispatchEvent(e);
      return e;
    };
    expect(paste('12 34 56').defaultPrevented).toBe(true);
    expect(slots.map((s) => s.value).join('')).toBe('123456');
    expect(shadow.activeElement).toBe(slots[5]);
    paste('1234567');
    expect(slots.every((s) => s.getAttribute('aria-invalid') === 'true')).toBe(true);
    slots[3].value = '';
    slots[3].focus();
    key(slots[3], 'Backspace');
    expect(slots[2].value).toBe('');
    expect(shadow.activeElement).toBe(slots[2]);
  });

  it('turns commas into chips with a hidden field, without duplicates', () => {
    const { root } = mount('<div data-pv-taginput="tags"><input class="pv-taginput__input"></div>');
    const input = root.querySelector<HTMLInputElement>('.pv-taginput__input')!;
    const hidden = root.querySelector<HTMLInputElement>('input[type="hidden"]')!;
    expect(hidden.name).toBe('tags');
    expect(hidden.getAttribute('data-field')).toBe('tags');
    input.value = 'a,b, c';
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    expect(Array.from(root.querySelectorAll('.pv-chip')).map((c) => c.firstChild!.textContent)).toEqual(['a', 'b']);
    expect(input.value).toBe('c');
    expect(hidden.value).toBe('a,b');
    input.value = 'A';
    key(input, 'Enter');
    expect(root.querySelectorAll('.pv-chip')).toHaveLength(2);
    click(root.querySelector('.pv-chip__close')!);
    expect(hidden.value).toBe('b');
  });

  it('keeps range fills, stepper states and multiselect pills in step', () => {
    const { root } = mount(`
      <div data-pv-range data-pv-range-unit="%"><input type="range" min="0" max="100" value="40"><span class="pv-range-wrap__bubble"></span></div>
      <div data-pv-range id="flat"><input type="range" min="10" max="10" value="10"></div>
      <div data-pv-dualrange><input type="range" value="80"><input type="range" value="20"></div>
      <div data-pv-number><button data-pv-number-down>-</button><input type="number" min="0" value="0"><button data-pv-number-up>+</button></div>
      <div data-pv-multiselect><button class="pv-multiselect__toggle"><span class="pv-multiselect__placeholder">Tags</span></button>
      <div class="pv-multiselect__panel"><label><input type="checkbox" checked> Alpha</label><label><input type="checkbox" checked> Beta</label></div></div>`);
    const range = root.querySelector<HTMLElement>('[data-pv-range]')!;
    expect(range.style.getPropertyValue('--pv-range-fill')).toBe('40%');
    expect(range.querySelector('.pv-range-wrap__bubble')!.textContent).toBe('40%');
    expect(root.querySelector<HTMLElement>('#flat')!.style.getPropertyValue('--pv-range-pct')).toBe('0');
    expect(Array.from(root.querySelectorAll<HTMLInputElement>('[data-pv-dualrange] input')).map((i) => i.value)).toEqual(['20', '20']);
    const down = root.querySelector<HTMLButtonElement>('[data-pv-number-down]')!;
    expect(down.disabled).toBe(true);
    click(root.querySelector('[data-pv-number-up]')!);
    expect(root.querySelector<HTMLInputElement>('input[type="number"]')!.value).toBe('1');
    expect(down.disabled).toBe(false);
    const toggle = root.querySelector('.pv-multiselect__toggle')!;
    expect(root.querySelectorAll('.pv-multiselect__pill')).toHaveLength(2);
    expect(toggle.getAttribute('aria-label')).toBe('Tags, 2 selected');
    click(root.querySelector('.pv-multiselect__remove')!);
    expect(root.querySelector<HTMLInputElement>('.pv-multiselect__panel input')!.checked).toBe(false);
    expect(toggle.getAttribute('aria-label')).toBe('Tags, 1 selected');
  });

  it('creates nothing twice when a root is initialised again', () => {
    const { root } = mount(`<select><option>A</option><option selected>B</option></select>
      <input type="date" data-pv-temporal value="2024-05-01">
      <div data-pv-combobox><input list="fruit"><datalist id="fruit"><option value="Apple"><option value="Pear"></datalist></div>
      <div data-pv-multiselect><button class="pv-multiselect__toggle"></button><div class="pv-multiselect__panel"><label><input type="checkbox" checked> One</label></div></div>`);
    initKitScope(root);
    expect(root.querySelectorAll('.pv-select-shell')).toHaveLength(1);
    expect(root.querySelectorAll('.pv-select-trigger')).toHaveLength(1);
    expect(root.querySelectorAll('.pv-temporal')).toHaveLength(1);
    expect(root.querySelectorAll('.pv-combobox__list')).toHaveLength(1);
    expect(root.querySelectorAll('.pv-multiselect__pill')).toHaveLength(1);
    expect(root.querySelector('.pv-select-trigger')!.textContent).toBe('B');
  });
});

describe('select and combobox', () => {
  it('moves typeahead through the options with one initial, a longer buffer by prefix', () => {
    const texts = ['alpha', 'bravo', 'beta', 'charlie'];
    expect(typeaheadMatch(texts, -1, 'b')).toBe(1);
    expect(typeaheadMatch(texts, 1, 'bb')).toBe(2);
    expect(typeaheadMatch(texts, 2, 'bbb')).toBe(1);
    expect(typeaheadMatch(texts, 1, 'be')).toBe(2);
    expect(typeaheadMatch(texts, 0, 'z')).toBe(-1);
  });

  it('walks "b", "b" to the second option starting with b within 500 ms, and starts afresh after it', () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const { root } = mount('<select><option>Apple</option><option>Banana</option><option>Blueberry</option><option>Cherry</option></select>');
    const trigger = root.querySelector<HTMLElement>('.pv-select-trigger')!;
    key(trigger, 'b');
    expect(trigger.textContent).toBe('Banana');
    vi.advanceTimersByTime(300);
    key(trigger, 'b');
    expect(trigger.textContent).toBe('Blueberry');
    expect(root.querySelector('select')!.value).toBe('Blueberry');
    vi.advanceTimersByTime(600);
    key(trigger, 'c');
    expect(trigger.textContent).toBe('Cherry');
  });

  it('places the list with 4 px gaps, upward where there is more room above', () => {
    const down = placeList({ top: 100, bottom: 130, left: 2, width: 200 }, 150, { width: 400, height: 600 });
    expect(down).toMatchObject({ top: '134px', bottom: 'auto', left: '4px', width: '200px', 'max-height': '150px' });
    const up = placeList({ top: 500, bottom: 530, left: 300, width: 200 }, 600, { width: 400, height: 600 });
    expect(up).toMatchObject({ bottom: '104px', top: 'auto', left: '196px', 'max-height': '492px' });
    expect(placeList({ top: 500, bottom: 530, left: 0, width: 200 }, 40, { width: 400, height: 600 }).top).toBe('534px');
  });

  it('filters combobox suggestions and commits a chosen one', () => {
    const { root } = mount('<div data-pv-combobox><input list="c"><datalist id="c"><option value="Berlin"><option value="Bern"><option value="Oslo"></datalist></div>');
    const input = root.querySelector('input')!;
    input.value = 'ber';
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    const list = root.querySelector('.pv-combobox__list')!;
    expect(Array.from(list.children).map((o) => o.textContent)).toEqual(['Berlin', 'Bern']);
    key(input, 'ArrowUp');
    key(input, 'Enter');
    expect(input.value).toBe('Bern');
    expect(list.classList.contains('is-open')).toBe(false);
  });
});

describe('dates', () => {
  it('computes months, grids and key moves', () => {
    const d = (s: string) => parseIsoDate(s)!;
    expect(parseIsoDate('2024-02-30')).toBeNull();
    expect(parseIsoDate('2024-2-3')).toBeNull();
    expect(isoDate(dayAfterKey(d('2024-01-31'), 'PageDown')!)).toBe('2024-02-29');
    expect(isoDate(addMonths(d('2023-03-31'), -1))).toBe('2023-02-28');
    expect(isoDate(dayAfterKey(d('2024-05-15'), 'Home')!)).toBe('2024-05-13');
    expect(isoDate(dayAfterKey(d('2024-05-15'), 'End')!)).toBe('2024-05-19');
    const grid = monthGrid(2024, 1);
    expect(grid).toHaveLength(42);
    expect(isoDate(grid[0])).toBe('2024-01-29');
    expect(grid[0].getDay()).toBe(1);
  });

  it('moves PageDown from 31 January 2024 to 29 February in a picker and picks a range in order', () => {
    const { root } = mount(`<div data-pv-datepicker><input value="2024-01-31"></div>
      <div data-pv-daterange><input><input></div>`);
    const [single, range] = Array.from(root.querySelectorAll<HTMLElement>('[data-pv-datepicker], [data-pv-daterange]'));
    key(single.querySelector('input')!, 'ArrowDown');
    const day = single.querySelector<HTMLElement>('.pv-datepicker__day[tabindex="0"]')!;
    expect(day.getAttribute('data-date')).toBe('2024-01-31');
    key(day, 'PageDown');
    expect(single.querySelector('.pv-datepicker__day[tabindex="0"]')!.getAttribute('data-date')).toBe('2024-02-29');
    key(single.querySelector('.pv-datepicker__day[tabindex="0"]')!, 'Escape');
    expect(single.classList.contains('is-open')).toBe(false);
    click(range.querySelector('input')!);
    const days = () => Array.from(range.querySelectorAll<HTMLElement>('.pv-datepicker__day:not(.pv-datepicker__day--outside)'));
    click(days()[11]);
    expect(range.classList.contains('is-open')).toBe(true);
    click(days()[2]);
    const [start, end] = Array.from(range.querySelectorAll('input')).map((i) => i.value.slice(8));
    expect([start, end]).toEqual(['03', '12']);
    expect(range.classList.contains('is-open')).toBe(false);
  });

  it('writes a picked date with the current time into an empty date-time field', () => {
    const { root } = mount('<label for="when">When</label><input id="when" type="datetime-local" data-pv-temporal>');
    const source = root.querySelector<HTMLInputElement>('.pv-temporal-source')!;
    const trigger = root.querySelector<HTMLElement>('.pv-temporal-date-trigger')!;
    expect(root.querySelector('label')!.htmlFor).toBe(trigger.id);
    click(trigger.querySelector('svg')!);
    const field = root.querySelector('.pv-datepicker-field')!;
    expect(field.classList.contains('is-open')).toBe(true);
    click(field.querySelector<HTMLElement>('.pv-datepicker__day:not(.pv-datepicker__day--outside)')!);
    expect(source.value).toMatch(/^\d{4}-\d{2}-01T\d{2}:\d{2}$/);
    expect(root.querySelector('.pv-temporal')!.hasAttribute('data-empty')).toBe(false);
  });
});

describe('tables', () => {
  it('reads numeric keys and compares text with numbers and without case or accents', () => {
    expect(numericSortKey('$1,250.00')).toBe(1250);
    expect(numericSortKey('n/a')).toBe(-Infinity);
    expect(numericSortKey('-4 °C')).toBe(-4);
    expect(compareCells('number', 'n/a', '')).toBe(0);
    expect(compareCells(null, 'item2', 'item10')).toBeLessThan(0);
    expect(compareCells(null, 'Ä', 'a')).toBe(0);
  });

  it('sorts a column both ways and reports the filter count 400 ms after the last input', () => {
    vi.useFakeTimers();
    const { root } = mount(`<input data-pv-filter="#t"><span data-pv-filter-count="#t"></span>
      <table id="t"><thead><tr><th data-pv-sort>Name</th><th data-pv-sort="number">Price</th></tr></thead>
      <tbody><tr><td>Berlin</td><td>$1,250.00</td></tr><tr><td>Bern</td><td>n/a</td></tr><tr><td>Oslo</td><td>$80.00</td></tr></tbody></table>`);
    const [name, price] = Array.from(root.querySelectorAll('th'));
    const column = (i: number) => Array.from(root.querySelectorAll('tbody tr')).map((r) => r.children[i].textContent);
    click(price);
    expect(column(1)).toEqual(['n/a', '$80.00', '$1,250.00']);
    expect(price.getAttribute('aria-sort')).toBe('ascending');
    click(price);
    expect(column(1)).toEqual(['$1,250.00', '$80.00', 'n/a']);
    click(name);
    expect(price.hasAttribute('aria-sort')).toBe(false);
    const count = root.querySelector('[data-pv-filter-count]')!;
    expect(count.textContent).toBe('3 of 3 rows');
    expect(count.getAttribute('role')).toBe('status');
    const input = root.querySelector('input')!;
    input.value = 'ber';
    input.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
    expect(root.querySelectorAll('tbody tr:not([hidden])')).toHaveLength(2);
    vi.advanceTimersByTime(399);
    expect(count.textContent).toBe('3 of 3 rows');
    vi.advanceTimersByTime(1);
    expect(count.textContent).toBe('2 of 3 rows');
  });
});

describe('clocks and countdowns', () => {
  it('writes offsets with U+2212 and the ISO week that date gives for the zone', () => {
    const now = new Date();
    expect(offsetText(now, 'Asia/Kolkata')).toBe('UTC+5:30');
    expect(offsetText(now, 'America/Sao_Paulo')).toBe('UTC\u22123');
    expect(offsetText(now, 'Etc/UTC')).toBe('UTC±0');
    for (const zone of ['Asia/Kolkata', 'Pacific/Kiritimati', 'Pacific/Pago_Pago']) {
      expect(clockText(new Date(), 'week', zone, null, true)).toBe(isoWeekOf(zone));
    }
    expect(isoWeek(2021, 1, 1)).toBe(53);
    expect(isoWeek(2021, 1, 4)).toBe(1);
  });

  it('formats times and falls back to the system zone for unknown zones', () => {
    const at = new Date(Date.UTC(2024, 0, 15, 9, 5, 7));
    expect(clockText(at, 'time', 'Etc/UTC', 'en', true)).toBe('09:05:07');
    expect(clockText(at, 'time', 'Etc/UTC', 'de_DE', false)).toBe('09:05');
    expect(clockText(at, 'unix', '', null, true)).toBe(String(Math.floor(at.getTime() / 1000)));
    expect(clockText(at, 'date', 'Etc/UTC', 'en', true)).toBe('January 15');
    expect(clockText(at, 'date', 'Etc/UTC', 'en_GB', true)).toBe('15 January');
    expect(clockText(at, 'weekday', 'Etc/UTC', 'de', true)).toBe('Montag');
    expect(clockText(at, 'time', 'No/Such_Zone', 'en', true)).toBe(clockText(at, 'time', '', 'en', true));
  });

  it('empties the formatter cache at 64 entries', () => {
    const options = (i: number) => ({ timeZone: 'Etc/UTC', minute: 'numeric', probe: i }) as Intl.DateTimeFormatOptions;
    for (let i = 0; formatterCacheSize() < 64; i++) zonedFormatter('en', options(i));
    zonedFormatter('en', options(-1));
    expect(formatterCacheSize()).toBe(1);
  });

  it('ticks text clocks each whole second until stopped, and keeps one countdown interval', () => {
    vi.useFakeTimers();
    vi.setSystemTime(new Date(Date.UTC(2024, 0, 15, 9, 5, 7, 400)));
    const html = `<span data-clock-text="Etc/UTC"></span><div data-clock="Etc/UTC"></div>
      <div data-pv-countdown="2024-04-24T09:05:08Z"><span data-pv-countdown-part="days"></span><span data-pv-countdown-part="seconds"></span></div>
      <div data-pv-countdown="2020-01-01"><span data-pv-countdown-part="hours"></span><p data-pv-countdown-done hidden>Over</p></div>`;
    const { root } = mount(html);
    const stops = enhanceKitRoot(root, 'demo/main/flyout', { clocks: true });
    const text = root.querySelector('[data-clock-text]')!;
    expect(text.textContent).toBe('09:05:07');
    expect(root.querySelectorAll('.pv-clock-face .pv-clock-tick')).toHaveLength(12);
    expect(root.querySelector<SVGElement>('.pv-clock-minute')!.style.animationDelay).toBe('-307s');
    vi.advanceTimersByTime(600);
    expect(text.textContent).toBe('09:05:08');
    expect(root.querySelector('[data-pv-countdown-part="days"]')!.textContent).toBe('100');
    const done = root.querySelectorAll('[data-pv-countdown]')[1];
    expect(done.classList.contains('is-done')).toBe(true);
    expect(done.querySelector<HTMLElement>('[data-pv-countdown-done]')!.hidden).toBe(false);
    expect(runningCountdowns()).toBe(1);
    const timers = vi.getTimerCount();
    const again = mount(html);
    root.remove();
    expect(runningCountdowns()).toBe(2);
    expect(vi.getTimerCount()).toBe(timers);
    vi.advanceTimersByTime(1000);
    expect(runningCountdowns()).toBe(1);
    stops.forEach((s) => s());
    again.root.remove();
    vi.advanceTimersByTime(1000);
    expect(vi.getTimerCount()).toBe(0);
    expect(countdownParts(-5)).toEqual({ days: 0, hours: 0, minutes: 0, seconds: 0 });
  });
});

describe('tweens and charts', () => {
  it('computes sparkline points, tween formats, easing and durations', () => {
    expect(sparklinePoints([3, 5, 4])).toBe('0,30 50,2 100,16');
    expect(sparklinePoints([3])).toBeNull();
    expect(sparklinePoints([2, 2])).toBe('0,30 100,30');
    const comma = parseTweenNumber('1,5 GB')!;
    expect(formatTween(comma, 2.25)).toBe('2,3 GB');
    expect(parseTweenNumber('n/a')).toBeNull();
    expect(tweenEase(0.5)).toBe(0.875);
    expect([durationMs('240ms'), durationMs('0.3s'), durationMs('120'), durationMs('-1s'), durationMs('x')]).toEqual([240, 300, 120, 240, 240]);
  });

  it('counts 48 min up to 52 min over the slow duration, and shows the first render directly', () => {
    let frame: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frame.push(cb));
    let now = 0;
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    const scope = 'tween/main/flyout';
    const first = mount('<span data-pv-tween>48 min</span>', scope);
    expect(first.root.textContent).toBe('48 min');
    const second = mount('<span data-pv-tween>52 min</span>', scope);
    const seen = new Set<string>();
    for (now = 0; now <= 260; now += 16) {
      const run = frame;
      frame = [];
      run.forEach((cb) => cb(now));
      seen.add(second.root.textContent!);
    }
    expect([...seen]).toEqual(expect.arrayContaining(['49 min', '50 min', '51 min', '52 min']));
    expect(second.root.textContent).toBe('52 min');
    kitEnhancers.forgetTweenValues(scope);
    mount('<span data-pv-tween>60 min</span>', scope);
    expect(frame).toHaveLength(0);
  });

  it('draws donuts and sparklines and leaves unreadable ones alone', () => {
    const { root } = mount('<div data-chart="donut" data-value="62">62%</div><div data-chart="donut" data-value="5" data-max="0"></div><div data-chart="sparkline" data-points="3,5,4"></div><div data-chart="sparkline" data-points="3,x"></div>');
    kitEnhancers.renderCharts(root, 'c/main/flyout');
    const [donut, none] = Array.from(root.querySelectorAll('[data-chart="donut"]'));
    expect(donut.firstElementChild!.localName).toBe('svg');
    expect(donut.querySelector<SVGElement>('.pv-donut-fill')!.style.strokeDashoffset).toBe('38');
    expect(none.querySelector('svg')).toBeNull();
    const [spark, bad] = Array.from(root.querySelectorAll('[data-chart="sparkline"]'));
    expect(spark.querySelector('polyline')!.getAttribute('points')).toBe('0,30 50,2 100,16');
    expect(bad.querySelector('svg')).toBeNull();
  });
});

describe('content enhancers', () => {
  it('keeps a title as text only and draws unknown icons as a circle', () => {
    const hostile = '<img src=x onerror=alert(1)>';
    const { root } = mount(`<span id="t" title="${hostile.replace(/</g, '&lt;').replace(/>/g, '&gt;')}"></span><span data-lucide="no-such"></span>
      <button title="Refresh" aria-label="Reload">x</button><b title="  ">blank</b>`);
    const before = root.querySelectorAll('*').length;
    kitEnhancers.describeTitles(root);
    const span = root.querySelector('#t')!;
    expect(span.getAttribute('data-pv-tooltip')).toBe(hostile);
    expect(span.getAttribute('aria-label')).toBe(hostile);
    expect(span.hasAttribute('title')).toBe(false);
    expect(root.querySelector('img')).toBeNull();
    const button = root.querySelector('button')!;
    const note = root.querySelector(`#${button.getAttribute('aria-describedby')}`)!;
    expect(note.textContent).toBe('Refresh');
    expect(root.querySelectorAll('*').length).toBe(before + 1);
    expect(root.querySelector('b')!.hasAttribute('data-pv-tooltip')).toBe(false);
    kitEnhancers.renderIcons(root);
    const drawn = root.querySelector('[data-lucide] svg')!;
    expect(drawn.outerHTML).toBe(drawKitIcon('circle').outerHTML);
    expect(drawn.getAttribute('width')).toBe('1em');
  });

  it('has the 131 icons of the table, each with shapes', () => {
    expect(KIT_ICON_NAMES).toHaveLength(131);
    expect(new Set(KIT_ICON_NAMES).size).toBe(131);
    for (const name of KIT_ICON_NAMES) expect(drawKitIcon(name).childElementCount).toBeGreaterThan(0);
  });

  it('reads intervals, marquee motion and menu points', () => {
    expect([intervalOf('500', null), intervalOf('2400.4', null), intervalOf('0', null), intervalOf('x', 4000), intervalOf(null, 4000)]).toEqual([1500, 2400, null, 4000, 4000]);
    expect(marqueeMotion(1)).toBeNull();
    expect(marqueeMotion(90)).toEqual({ distance: '90px', duration: '3s' });
    expect(marqueeMotion(150)?.duration).toBe('5s');
    expect(clampMenuPoint({ x: 790, y: 590 }, { width: 100, height: 50 }, { width: 800, height: 600 })).toEqual({ x: 692, y: 542 });
    expect(clampMenuPoint({ x: 0, y: 2 }, { width: 100, height: 50 }, { width: 800, height: 600 })).toEqual({ x: 8, y: 8 });
  });

  it('advances a carousel asked for 500 ms every 1500 ms, rolls rotators, and stops every timer', () => {
    vi.useFakeTimers();
    const scrolls: number[] = [];
    const proto = HTMLElement.prototype as HTMLElement & { scrollTo: unknown };
    const original = proto.scrollTo;
    proto.scrollTo = function scrollTo() {
      scrolls.push(Date.now());
    } as never;
    try {
      const { root } = mount(`<div data-carousel data-carousel-interval="500"><div>1</div><div>2</div></div>
        <div data-carousel data-carousel-interval="500"><div>only</div></div>
        <div data-rotator data-rotator-interval="1000"><span>a</span><span>b</span></div><div data-rotator="left"><span>a</span><span>b</span></div>`);
      const start = Date.now();
      const stops: KitStop[] = enhanceKitRoot(root, 'demo/main/flyout', { clocks: false });
      vi.advanceTimersByTime(1499);
      expect(scrolls).toHaveLength(0);
      vi.advanceTimersByTime(1);
      vi.advanceTimersByTime(1500);
      expect(scrolls.map((t) => t - start)).toEqual([1500, 3000]);
      const [fast, slow] = Array.from(root.querySelectorAll('[data-rotator]'));
      const active = (r: Element) => Array.from(r.children).findIndex((c) => c.classList.contains('pv-rotator-active'));
      expect(active(fast)).toBe(0);
      vi.advanceTimersByTime(1000);
      expect([active(fast), active(slow)]).toEqual([0, 1]);
      stops.forEach((s) => s());
      expect(vi.getTimerCount()).toBe(0);
    } finally {
      proto.scrollTo = original;
    }
  });
});

describe('the icon table against the pinned library', () => {
  it('names icons the pinned version has, aliases pointing where the table draws from', () => {
    for (const name of KIT_ICON_NAMES) {
      const text = iconModuleText(name);
      const target = ICON_ALIASES[name];
      if (target) expect(text).toContain(`'./${target}.mjs'`);
      else expect(text).toContain(`name: "${name}"`);
    }
  });
});
