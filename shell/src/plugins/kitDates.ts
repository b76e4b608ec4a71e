// Themed calendars for plugin forms: single and range date pickers, and the temporal field that
// turns a native date, time or date-time input into triggers with an inline calendar and a
// 24-hour editor while the input keeps its ISO value, validation and labels. One file: the
// temporal field's date part is a date picker of this file (`data-pv-datepicker`), opened,
// closed and formatted by the pickers' own code.
import { commitEvents, documentLocale, focusedElementOf, kitEventTarget, kitText, nextKitId, onKitEvent, onKitScope, within } from './kit';
import { drawKitIcon } from './kitIcons';

// ---- date maths ----

const pad = (n: number) => String(n).padStart(2, '0');

export function isoDate(d: Date): string {
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

/** A local date for a `YYYY-MM-DD` text naming a real day, else null. */
export function parseIsoDate(text: string | null | undefined): Date | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text ?? '');
  if (!m) return null;
  const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
  const d = new Date(year, month - 1, day, 12);
  return d.getFullYear() === year && d.getMonth() === month - 1 && d.getDate() === day ? d : null;
}

function daysIn(year: number, month: number): number {
  return new Date(year, month + 1, 0).getDate();
}

/** The same day of month `months` away, clamped to that month's length. */
export function addMonths(d: Date, months: number): Date {
  const first = new Date(d.getFullYear(), d.getMonth() + months, 1, 12);
  return new Date(first.getFullYear(), first.getMonth(), Math.min(d.getDate(), daysIn(first.getFullYear(), first.getMonth())), 12);
}

export function addDays(d: Date, days: number): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + days, 12);
}

/** Monday-based weekday: 0 for Monday, 6 for Sunday. */
const weekday = (d: Date) => (d.getDay() + 6) % 7;

/** The 42 days of a month's grid: six weeks from the Monday on or before the first. */
export function monthGrid(year: number, month: number): Date[] {
  const first = new Date(year, month, 1, 12);
  const start = addDays(first, -weekday(first));
  return Array.from({ length: 42 }, (_, i) => addDays(start, i));
}

/** Where a key moves the active day of a calendar, or null for other keys. */
export function dayAfterKey(d: Date, key: string): Date | null {
  switch (key) {
    case 'ArrowLeft': return addDays(d, -1);
    case 'ArrowRight': return addDays(d, 1);
    case 'ArrowUp': return addDays(d, -7);
    case 'ArrowDown': return addDays(d, 7);
    case 'Home': return addDays(d, -weekday(d));
    case 'End': return addDays(d, 6 - weekday(d));
    case 'PageUp': return addMonths(d, -1);
    case 'PageDown': return addMonths(d, 1);
    default: return null;
  }
}

const formats = new Map<string, Intl.DateTimeFormat>();
function format(lang: string, name: string, options: Intl.DateTimeFormatOptions): Intl.DateTimeFormat {
  const key = `${lang}\u0000${name}`;
  let f = formats.get(key);
  if (!f) {
    f = new Intl.DateTimeFormat(lang, options);
    formats.set(key, f);
  }
  return f;
}

// ---- pickers ----

interface Kind {
  hook: string;
  label: string;
  inputs(field: Element): HTMLInputElement[];
  range: boolean;
}

const KINDS: readonly Kind[] = [
  { hook: 'data-pv-datepicker', label: 'kit.chooseDate', range: false, inputs: (f) => firstInputs(f, 1) },
  { hook: 'data-pv-daterange', label: 'kit.chooseDateRange', range: true, inputs: (f) => firstInputs(f, 2) },
];

function firstInputs(field: Element, n: number): HTMLInputElement[] {
  return Array.from(field.querySelectorAll('input')).filter((i) => !i.closest('.pv-datepicker')).slice(0, n);
}

function panelOf(field: Element): HTMLElement | null {
  return field.querySelector<HTMLElement>('.pv-datepicker');
}

function writeInput(input: HTMLInputElement, value: string): void {
  input.value = value;
  commitEvents(input);
}

function button(doc: Document, className: string, label?: string): HTMLButtonElement {
  const b = doc.createElement('button');
  b.type = 'button';
  b.className = className;
  if (label) b.setAttribute('aria-label', label);
  return b;
}

function takePanel(field: Element, kind: Kind): HTMLElement {
  const doc = field.ownerDocument;
  let panel = panelOf(field);
  if (panel?.getAttribute('data-pv-ready') === 'true') return panel;
  if (!panel) {
    panel = doc.createElement('div');
    field.append(panel);
  }
  panel.classList.add('pv-datepicker', 'pv-datepicker--anchored');
  panel.setAttribute('role', 'dialog');
  panel.setAttribute('aria-label', kitText(kind.label));
  panel.setAttribute('data-pv-ready', 'true');
  const header = doc.createElement('div');
  header.className = 'pv-datepicker__header';
  const title = doc.createElement('span');
  title.className = 'pv-datepicker__title';
  title.setAttribute('aria-live', 'polite');
  header.append(
    button(doc, 'pv-datepicker__nav pv-datepicker__nav--prev', kitText('kit.previousMonth')),
    title,
    button(doc, 'pv-datepicker__nav pv-datepicker__nav--next', kitText('kit.nextMonth')),
  );
  const grid = doc.createElement('div');
  grid.className = 'pv-datepicker__grid';
  grid.setAttribute('role', 'grid');
  panel.replaceChildren(header, grid);
  return panel;
}

function marks(field: Element, kind: Kind, panel: Element): { start: string | null; end: string | null } {
  const inputs = kind.inputs(field);
  const valid = (i: number) => (parseIsoDate(inputs[i]?.value) ? inputs[i].value : null);
  if (!kind.range) return { start: valid(0), end: valid(0) };
  const pending = panel.getAttribute('data-pv-pending');
  if (pending) return { start: pending, end: null };
  const [start, end] = [valid(0), valid(1)];
  return start && end && end < start ? { start: end, end: start } : { start, end };
}

function showMonth(field: Element, kind: Kind, panel: HTMLElement, active: Date): void {
  const doc = field.ownerDocument;
  const lang = documentLocale();
  const activeText = isoDate(active);
  panel.setAttribute('data-pv-active', activeText);
  const title = format(lang, 'title', { month: 'long', year: 'numeric' }).format(active);
  panel.querySelector('.pv-datepicker__title')!.textContent = title;
  const grid = panel.querySelector('.pv-datepicker__grid')!;
  grid.setAttribute('aria-label', title);
  const { start, end } = marks(field, kind, panel);
  const ranged = kind.range && start !== null && end !== null && start !== end;
  const today = isoDate(new Date());
  const head = doc.createElement('div');
  head.className = 'pv-datepicker__weekdays';
  head.setAttribute('role', 'row');
  for (let i = 0; i < 7; i++) {
    const day = new Date(2024, 0, 1 + i, 12);
    const cell = doc.createElement('span');
    cell.className = 'pv-datepicker__weekday';
    cell.setAttribute('role', 'columnheader');
    cell.setAttribute('aria-label', format(lang, 'weekday-long', { weekday: 'long' }).format(day));
    cell.textContent = format(lang, 'weekday-short', { weekday: 'short' }).format(day);
    head.append(cell);
  }
  const rows: HTMLElement[] = [head];
  const days = monthGrid(active.getFullYear(), active.getMonth());
  for (let w = 0; w < 6; w++) {
    const row = doc.createElement('div');
    row.className = 'pv-datepicker__week';
    row.setAttribute('role', 'row');
    for (const day of days.slice(w * 7, w * 7 + 7)) {
      const text = isoDate(day);
      const b = button(doc, 'pv-datepicker__day');
      b.setAttribute('role', 'gridcell');
      if (day.getMonth() !== active.getMonth()) b.classList.add('pv-datepicker__day--outside');
      if (ranged && text > start! && text < end!) b.classList.add('is-in-range');
      if (ranged && text === start) b.classList.add('is-range-start');
      if (ranged && text === end) b.classList.add('is-range-end');
      b.setAttribute('data-date', text);
      b.tabIndex = text === activeText ? 0 : -1;
      if (text === start || text === end) b.setAttribute('aria-selected', 'true');
      b.setAttribute('aria-label', format(lang, 'full', { dateStyle: 'full' }).format(day));
      if (text === today) b.setAttribute('aria-current', 'date');
      b.textContent = String(day.getDate());
      row.append(b);
    }
    rows.push(row);
  }
  grid.replaceChildren(...rows);
}

function focusActiveDay(panel: Element): void {
  panel.querySelector<HTMLElement>('.pv-datepicker__day[tabindex="0"]')?.focus();
}

function openPicker(field: Element, kind: Kind, opener: number, focusDay: boolean): void {
  if (!field.classList.contains('is-open')) {
    const panel = takePanel(field, kind);
    panel.removeAttribute('data-pv-pending');
    panel.setAttribute('data-pv-opener', String(opener));
    const inputs = kind.inputs(field);
    const date = parseIsoDate(inputs[opener]?.value) ?? parseIsoDate(inputs[0]?.value) ?? new Date();
    showMonth(field, kind, panel, date);
    field.classList.add('is-open');
    field.querySelector('[data-pv-datepicker-toggle]')?.setAttribute('aria-expanded', 'true');
  }
  if (focusDay) focusActiveDay(panelOf(field)!);
}

function closePicker(field: Element, kind: Kind, returnFocus: boolean): void {
  const panel = panelOf(field);
  panel?.removeAttribute('data-pv-pending');
  field.classList.remove('is-open');
  const toggle = field.querySelector<HTMLElement>('[data-pv-datepicker-toggle]');
  toggle?.setAttribute('aria-expanded', 'false');
  if (!returnFocus) return;
  const opener = kind.inputs(field)[Number(panel?.getAttribute('data-pv-opener') ?? 0)];
  (toggle ?? opener)?.focus();
}

function pick(field: Element, kind: Kind, panel: HTMLElement, date: string): void {
  const inputs = kind.inputs(field);
  if (!kind.range) {
    if (inputs[0]) writeInput(inputs[0], date);
    closePicker(field, kind, true);
    return;
  }
  const pending = panel.getAttribute('data-pv-pending');
  if (!pending) {
    panel.setAttribute('data-pv-pending', date);
    showMonth(field, kind, panel, parseIsoDate(date)!);
    focusActiveDay(panel);
    return;
  }
  const [a, b] = pending <= date ? [pending, date] : [date, pending];
  if (inputs[0]) writeInput(inputs[0], a);
  if (inputs[1]) writeInput(inputs[1], b);
  closePicker(field, kind, true);
}

function pickerClick(kind: Kind, target: Element): void {
  const field = target.closest(`[${kind.hook}]`);
  const root = target.getRootNode() as ParentNode;
  for (const other of Array.from(root.querySelectorAll(`[${kind.hook}].is-open`))) {
    if (other !== field) closePicker(other, kind, false);
  }
  if (!field) return;
  const panel = panelOf(field);
  const toggle = target.closest('[data-pv-datepicker-toggle]');
  if (toggle && field.contains(toggle)) {
    if (field.classList.contains('is-open')) closePicker(field, kind, false);
    else openPicker(field, kind, 0, false);
    return;
  }
  const index = kind.inputs(field).indexOf(target as HTMLInputElement);
  if (index >= 0) {
    openPicker(field, kind, index, false);
    return;
  }
  if (!panel || !panel.contains(target)) return;
  const active = parseIsoDate(panel.getAttribute('data-pv-active')) ?? new Date();
  const nav = target.closest('.pv-datepicker__nav');
  if (nav) {
    showMonth(field, kind, panel, addMonths(active, nav.classList.contains('pv-datepicker__nav--prev') ? -1 : 1));
    return;
  }
  const day = target.closest('.pv-datepicker__day');
  const date = day?.getAttribute('data-date');
  if (date) pick(field, kind, panel, date);
}

function pickerKey(kind: Kind, field: Element, event: Event): void {
  const e = event as KeyboardEvent;
  const target = kitEventTarget(e);
  if (!target) return;
  const open = field.classList.contains('is-open');
  if (e.key === 'Escape') {
    if (!open) return;
    e.preventDefault();
    e.stopPropagation();
    closePicker(field, kind, true);
    return;
  }
  const onOpener = kind.inputs(field).includes(target as HTMLInputElement) || !!target.closest('[data-pv-datepicker-toggle]');
  if (e.key === 'ArrowDown' && onOpener) {
    e.preventDefault();
    const index = Math.max(0, kind.inputs(field).indexOf(target as HTMLInputElement));
    openPicker(field, kind, index, true);
    return;
  }
  const day = target.closest('.pv-datepicker__day');
  const panel = panelOf(field);
  const current = parseIsoDate(day?.getAttribute('data-date'));
  if (!day || !panel || !current) return;
  const next = dayAfterKey(current, e.key);
  if (!next) return;
  e.preventDefault();
  showMonth(field, kind, panel, next);
  focusActiveDay(panel);
}

for (const kind of KINDS) {
  const slot = kind.range ? 'date range' : 'date picker';
  onKitEvent('click', '*', (target) => pickerClick(kind, target), slot);
  onKitEvent('keydown', `[${kind.hook}]`, (field, e) => pickerKey(kind, field, e), slot);
  onKitEvent('focusout', `[${kind.hook}]`, (field, e) => {
    const next = (e as FocusEvent).relatedTarget;
    if (next && !within(field, next) && field.classList.contains('is-open')) closePicker(field, kind, false);
  }, slot);
}

// ---- temporal field ----

const TEMPORAL_TYPES = new Set(['date', 'time', 'datetime-local']);
const COPIED = ['aria-label', 'aria-labelledby', 'aria-describedby', 'aria-invalid', 'title'];

interface Temporal {
  source: HTMLInputElement;
  picker: HTMLInputElement | null;
  dateTrigger: HTMLButtonElement | null;
  timeTrigger: HTMLButtonElement | null;
  main: HTMLButtonElement;
  clear: HTMLButtonElement;
  error: HTMLElement;
  panel: HTMLElement | null;
  hour: HTMLInputElement | null;
  minute: HTMLInputElement | null;
}

const temporals = new WeakMap<Element, Temporal>();

function nowTime(): string {
  const d = new Date();
  return `${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

function datePart(t: Temporal): string {
  const v = t.source.value;
  return t.source.type === 'time' ? '' : v.slice(0, 10);
}

function timePart(t: Temporal): string {
  const v = t.source.value;
  return t.source.type === 'time' ? v.slice(0, 5) : t.source.type === 'date' ? '' : v.slice(11, 16);
}

function setLabel(trigger: HTMLButtonElement | null, text: string): void {
  const label = trigger?.querySelector('.pv-temporal-label');
  if (label) label.textContent = text;
}

function showValidation(t: Temporal): void {
  const valid = t.source.validity.valid;
  t.error.textContent = valid ? '' : t.source.validationMessage;
  t.error.hidden = valid;
  const describedBy = [t.source.getAttribute('aria-describedby'), t.error.id].filter(Boolean).join(' ');
  for (const trigger of [t.dateTrigger, t.timeTrigger]) {
    if (!trigger) continue;
    trigger.setAttribute('aria-invalid', valid ? t.source.getAttribute('aria-invalid') ?? 'false' : 'true');
    trigger.setAttribute('aria-describedby', describedBy);
  }
}

function refreshTemporal(t: Temporal): void {
  const date = datePart(t);
  if (t.picker) t.picker.value = date;
  const parsed = parseIsoDate(date);
  const lang = documentLocale();
  setLabel(t.dateTrigger, parsed ? format(lang, 'trigger', { day: 'numeric', month: 'short', year: 'numeric' }).format(parsed) : kitText('kit.chooseDate'));
  setLabel(t.timeTrigger, timePart(t) || kitText('kit.chooseTime'));
  const empty = t.source.value === '';
  t.clear.hidden = empty;
  t.source.parentElement?.toggleAttribute('data-empty', empty);
  if (!t.error.hidden || t.source.validity.valid) showValidation(t);
}

function writeSource(t: Temporal, value: string): void {
  t.source.value = value;
  commitEvents(t.source, true);
  refreshTemporal(t);
  showValidation(t);
}

function closeTime(t: Temporal, focus: boolean): void {
  if (!t.panel || !t.timeTrigger) return;
  t.panel.hidden = true;
  if (t.hour) t.hour.disabled = true;
  if (t.minute) t.minute.disabled = true;
  t.timeTrigger.setAttribute('aria-expanded', 'false');
  if (focus) t.timeTrigger.focus();
}

function openTime(t: Temporal): void {
  if (!t.panel || !t.hour || !t.minute || !t.timeTrigger) return;
  const [h, m] = timePart(t).split(':');
  const [nh, nm] = nowTime().split(':');
  t.hour.value = h && h.length === 2 ? h : nh;
  t.minute.value = m && m.length === 2 ? m : nm;
  t.hour.disabled = false;
  t.minute.disabled = false;
  t.panel.hidden = false;
  t.timeTrigger.setAttribute('aria-expanded', 'true');
  t.hour.focus();
  t.hour.select();
}

function applyTime(t: Temporal): void {
  if (!t.hour || !t.minute) return;
  const hourOk = t.hour.reportValidity();
  const minuteOk = t.minute.reportValidity();
  if (!hourOk || !minuteOk || t.hour.value === '' || t.minute.value === '') return;
  const time = `${pad(Number(t.hour.value))}:${pad(Number(t.minute.value))}`;
  const value = t.source.type === 'time' ? time : `${datePart(t) || isoDate(new Date())}T${time}`;
  closeTime(t, true);
  writeSource(t, value);
}

function makeTrigger(doc: Document, className: string, icon: string): HTMLButtonElement {
  const b = button(doc, className);
  const label = doc.createElement('span');
  label.className = 'pv-temporal-label';
  b.append(drawKitIcon(icon, doc), label);
  return b;
}

function unit(doc: Document, text: string, className: string, max: number): [HTMLLabelElement, HTMLInputElement] {
  const label = doc.createElement('label');
  label.className = 'pv-temporal-unit';
  const input = doc.createElement('input');
  input.type = 'number';
  input.className = `pv-input ${className}`;
  Object.assign(input, { min: '0', max: String(max), step: '1', required: true, disabled: true });
  input.inputMode = 'numeric';
  label.append(text, input);
  return [label, input];
}

function enhanceTemporal(source: HTMLInputElement): void {
  if (!TEMPORAL_TYPES.has(source.type) || source.closest('.pv-temporal') || !source.parentNode) return;
  const doc = source.ownerDocument;
  const hadFocus = focusedElementOf(source) === source;
  const wrapper = doc.createElement('div');
  wrapper.className = 'pv-temporal';
  source.parentNode.insertBefore(wrapper, source);
  source.classList.add('pv-temporal-source');
  source.tabIndex = -1;
  source.setAttribute('aria-hidden', 'true');
  wrapper.append(source);

  let picker: HTMLInputElement | null = null;
  let dateTrigger: HTMLButtonElement | null = null;
  if (source.type !== 'time') {
    const part = doc.createElement('div');
    part.className = 'pv-datepicker-field';
    part.setAttribute('data-pv-datepicker', '');
    picker = doc.createElement('input');
    picker.type = 'text';
    picker.hidden = true;
    dateTrigger = makeTrigger(doc, 'pv-temporal-date-trigger', 'calendar-days');
    dateTrigger.setAttribute('data-pv-datepicker-toggle', '');
    part.append(picker, dateTrigger);
    wrapper.append(part);
  }
  let timeTrigger: HTMLButtonElement | null = null;
  if (source.type !== 'date') {
    timeTrigger = makeTrigger(doc, 'pv-temporal-time-trigger', 'clock');
    wrapper.append(timeTrigger);
  }
  const clear = button(doc, 'pv-temporal-clear', kitText('kit.clearDateTime'));
  clear.append(drawKitIcon('x', doc));
  const main = (source.type === 'time' ? timeTrigger : dateTrigger)!;
  main.id = nextKitId('temporal');
  const error = doc.createElement('p');
  error.className = 'pv-field__error pv-temporal-error';
  error.id = `${main.id}-error`;
  error.setAttribute('aria-live', 'polite');
  error.hidden = true;
  wrapper.append(clear, error);

  let panel: HTMLElement | null = null;
  let hour: HTMLInputElement | null = null;
  let minute: HTMLInputElement | null = null;
  if (timeTrigger) {
    panel = doc.createElement('div');
    panel.className = 'pv-temporal-time';
    panel.setAttribute('role', 'dialog');
    panel.setAttribute('aria-label', kitText('kit.chooseTime'));
    panel.hidden = true;
    const [hourLabel, h] = unit(doc, kitText('kit.hour'), 'pv-temporal-hour', 23);
    const [minuteLabel, m] = unit(doc, kitText('kit.minute'), 'pv-temporal-minute', 59);
    [hour, minute] = [h, m];
    const apply = button(doc, 'pv-btn pv-btn-primary pv-temporal-apply');
    apply.textContent = kitText('kit.applyTime');
    panel.append(hourLabel, minuteLabel, apply);
    wrapper.append(panel);
  }
  for (const label of Array.from(source.labels ?? [])) label.htmlFor = main.id;
  const locked = source.disabled || source.readOnly;
  for (const trigger of [dateTrigger, timeTrigger]) {
    if (!trigger) continue;
    trigger.setAttribute('aria-haspopup', 'dialog');
    trigger.setAttribute('aria-expanded', 'false');
    trigger.disabled = locked;
    for (const name of COPIED) {
      const value = source.getAttribute(name);
      if (value !== null) trigger.setAttribute(name, value);
    }
  }
  clear.disabled = locked;
  if (source.hasAttribute('title')) source.removeAttribute('title');

  const t: Temporal = { source, picker, dateTrigger, timeTrigger, main, clear, error, panel, hour, minute };
  temporals.set(wrapper, t);
  source.addEventListener('focus', () => main.focus());
  for (const type of ['input', 'change']) source.addEventListener(type, () => refreshTemporal(t));
  source.addEventListener('invalid', (e) => {
    e.preventDefault();
    showValidation(t);
    main.focus();
  });
  picker?.addEventListener('change', () => {
    const date = picker!.value;
    if (!parseIsoDate(date)) return;
    writeSource(t, source.type === 'date' ? date : `${date}T${timePart(t) || nowTime()}`);
  });
  timeTrigger?.addEventListener('click', () => {
    if (panel && !panel.hidden) closeTime(t, false);
    else openTime(t);
  });
  panel?.querySelector('.pv-temporal-apply')?.addEventListener('click', () => applyTime(t));
  panel?.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter') return;
    e.preventDefault();
    e.stopPropagation();
    applyTime(t);
  });
  clear.addEventListener('click', () => {
    const field = wrapper.querySelector('[data-pv-datepicker]');
    if (field?.classList.contains('is-open')) closePicker(field, KINDS[0], false);
    closeTime(t, false);
    writeSource(t, '');
    main.focus();
  });
  source.form?.addEventListener('reset', () => {
    const field = wrapper.querySelector('[data-pv-datepicker]');
    if (field?.classList.contains('is-open')) closePicker(field, KINDS[0], false);
    closeTime(t, false);
    queueMicrotask(() => refreshTemporal(t));
  });
  refreshTemporal(t);
  if (hadFocus) main.focus();
}

onKitEvent('click', '*', (target) => {
  const root = target.getRootNode() as ParentNode;
  for (const wrapper of Array.from(root.querySelectorAll('.pv-temporal'))) {
    const t = temporals.get(wrapper);
    if (!t?.panel || t.panel.hidden) continue;
    if (t.panel.contains(target) || t.timeTrigger?.contains(target)) continue;
    closeTime(t, false);
  }
}, 'temporal time panel close');
onKitEvent('keydown', '.pv-temporal', (wrapper, e) => {
  const t = temporals.get(wrapper);
  if ((e as KeyboardEvent).key !== 'Escape' || !t?.panel || t.panel.hidden) return;
  e.preventDefault();
  e.stopPropagation();
  closeTime(t, true);
}, 'temporal Escape');
onKitEvent('focusout', '.pv-temporal', (wrapper, e) => {
  const t = temporals.get(wrapper);
  const next = (e as FocusEvent).relatedTarget;
  if (t?.panel && !t.panel.hidden && next && !within(wrapper, next)) closeTime(t, false);
}, 'temporal');

onKitScope((root) => {
  for (const source of Array.from(root.querySelectorAll<HTMLInputElement>('input[data-pv-temporal]'))) enhanceTemporal(source);
}, 'temporal field enhancement');
