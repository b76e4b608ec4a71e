// The plain form controls finished by the kit: number steppers, password toggles, range fills,
// dual ranges, comparers, one-time-code groups, tag inputs and multiselect pills. The native
// controls keep the values; the kit keeps the derived state in step with them.
import { commitEvents, kitEventTarget, kitText, onKitEvent, onKitScope, parseNumberAttribute, within } from './kit';

// ---- numbers and ranges ----

function numberInput(wrapper: Element): HTMLInputElement | null {
  return wrapper.querySelector<HTMLInputElement>('input[type="number"]');
}

function refreshNumber(wrapper: Element): void {
  const input = numberInput(wrapper);
  if (!input) return;
  const locked = input.disabled || input.readOnly;
  const value = input.value.trim() === '' ? NaN : Number(input.value);
  const bound = (name: 'min' | 'max') => (input.getAttribute(name) ?? '').trim() === '' ? NaN : Number(input.getAttribute(name));
  const down = wrapper.querySelector<HTMLButtonElement>('[data-pv-number-down]');
  const up = wrapper.querySelector<HTMLButtonElement>('[data-pv-number-up]');
  const min = bound('min');
  const max = bound('max');
  if (down) down.disabled = locked || (Number.isFinite(value) && Number.isFinite(min) && value <= min);
  if (up) up.disabled = locked || (Number.isFinite(value) && Number.isFinite(max) && value >= max);
}

function stepNumber(button: Element, event: Event): void {
  const wrapper = button.closest('[data-pv-number]');
  const input = wrapper ? numberInput(wrapper) : null;
  if (!input || input.disabled || input.readOnly) return;
  event.preventDefault();
  try {
    if (button.hasAttribute('data-pv-number-up')) input.stepUp();
    else input.stepDown();
  } catch {
    // a value the browser cannot step stays as it is
    return;
  }
  commitEvents(input);
}

/** The fraction of a range input between its bounds, 0 when the bounds are empty. */
export function rangeFraction(input: HTMLInputElement): number {
  const min = parseNumberAttribute(input.getAttribute('min'), 0);
  const max = parseNumberAttribute(input.getAttribute('max'), 100);
  const value = parseNumberAttribute(input.value, min);
  if (!(max > min)) return 0;
  return (value - min) / (max - min);
}

/** A fraction as a percentage text: 0.4 gives "40%". */
export function percentText(fraction: number): string {
  return `${Number((fraction * 100).toPrecision(12))}%`;
}

function ranges(wrapper: Element): HTMLInputElement[] {
  return Array.from(wrapper.querySelectorAll<HTMLInputElement>('input[type="range"]'));
}

function refreshRange(wrapper: Element): void {
  const input = ranges(wrapper)[0];
  if (!input) return;
  const fraction = rangeFraction(input);
  const style = (wrapper as HTMLElement).style;
  style.setProperty('--pv-range-fill', percentText(fraction));
  style.setProperty('--pv-range-pct', String(fraction));
  const bubble = wrapper.querySelector('.pv-range-wrap__bubble');
  if (bubble) bubble.textContent = `${input.value}${wrapper.getAttribute('data-pv-range-unit') ?? ''}`;
}

function refreshDualRange(wrapper: Element, moved: EventTarget | null): void {
  const [from, to] = ranges(wrapper);
  if (!from || !to) return;
  if (Number(from.value) > Number(to.value)) {
    if (moved === to) to.value = from.value;
    else from.value = to.value;
  }
  const style = (wrapper as HTMLElement).style;
  const a = rangeFraction(from);
  style.setProperty('--pv-dualrange-from', String(a));
  style.setProperty('--pv-dualrange-to', String(rangeFraction(to)));
  from.classList.toggle('is-on-top', a > 0.5);
  const unit = wrapper.getAttribute('data-pv-dualrange-unit') ?? '';
  const texts = wrapper.querySelectorAll('.pv-dualrange__value');
  if (texts[0]) texts[0].textContent = `${from.value}${unit}`;
  if (texts[1]) texts[1].textContent = `${to.value}${unit}`;
}

function refreshCompare(wrapper: Element): void {
  const input = ranges(wrapper)[0];
  if (input) (wrapper as HTMLElement).style.setProperty('--pv-compare-pos', percentText(rangeFraction(input)));
}

function togglePassword(button: Element): void {
  const input = button.closest('.pv-password')?.querySelector('input');
  if (!input) return;
  input.type = input.type === 'password' ? 'text' : 'password';
  button.setAttribute('aria-pressed', input.type === 'text' ? 'true' : 'false');
}

// ---- one-time code ----

function slotsOf(input: Element): HTMLInputElement[] {
  const wrapper = input.closest('[data-pv-otp]');
  return wrapper ? Array.from(wrapper.querySelectorAll('input')) : [];
}

/** Slot values for a text: one character each, and whether the text was too long. */
export function splitCode(text: string, slots: number): { values: string[]; overflow: boolean } {
  const chars = Array.from(text);
  return { values: Array.from({ length: slots }, (_, i) => chars[i] ?? ''), overflow: chars.length > slots };
}

function fillSlots(slots: HTMLInputElement[], text: string): void {
  const { values, overflow } = splitCode(text, slots.length);
  slots.forEach((slot, i) => {
    slot.value = values[i];
    if (overflow) slot.setAttribute('aria-invalid', 'true');
    else slot.removeAttribute('aria-invalid');
  });
  slots[Math.min(Array.from(text).length, slots.length - 1)]?.focus();
}

function otp(slot: Element, event: Event): void {
  if (!(slot instanceof HTMLInputElement)) return;
  const slots = slotsOf(slot);
  const index = slots.indexOf(slot);
  if (index < 0) return;
  switch (event.type) {
    case 'focusin':
      slot.select();
      return;
    case 'input': {
      for (const s of slots) s.removeAttribute('aria-invalid');
      if (Array.from(slot.value).length > 1) {
        const joined = slots.map((s) => s.value).join('');
        fillSlots(slots, Array.from(joined).slice(0, slots.length).join(''));
      } else if (slot.value !== '' && index < slots.length - 1) {
        slots[index + 1].focus();
      }
      return;
    }
    case 'paste': {
      const text = ((event as ClipboardEvent).clipboardData?.getData('text') ?? '').replace(/\s+/g, '');
      event.preventDefault();
      if (text !== '') fillSlots(slots, text);
      return;
    }
    case 'keydown': {
      const key = (event as KeyboardEvent).key;
      if (key === 'Backspace' && slot.value === '' && index > 0) {
        slots[index - 1].value = '';
        slots[index - 1].focus();
      } else if (key === 'ArrowLeft' && index > 0) {
        slots[index - 1].focus();
      } else if (key === 'ArrowRight' && index < slots.length - 1) {
        slots[index + 1].focus();
      } else {
        return;
      }
      event.preventDefault();
    }
  }
}

// ---- tag input ----

/** The chips a typed text adds and the rest that stays in the input. */
export function splitTags(text: string): { add: string[]; rest: string } {
  const parts = text.split(',');
  const rest = (parts.pop() ?? '').replace(/^\s+/, '');
  return { add: parts.map((p) => p.trim()).filter((p) => p !== ''), rest };
}

/** A chip holding `text` and its remove button, labelled with the kit's remove text. */
function removableChip(doc: Document, chipClass: string, buttonClass: string, text: string): [HTMLSpanElement, HTMLButtonElement] {
  const chip = doc.createElement('span');
  chip.className = chipClass;
  const remove = doc.createElement('button');
  remove.type = 'button';
  remove.className = buttonClass;
  remove.setAttribute('aria-label', kitText('kit.remove', { value: text }));
  remove.textContent = '×';
  chip.append(text, remove);
  return [chip, remove];
}

function chipText(chip: Element): string {
  return Array.from(chip.childNodes)
    .filter((n) => n.nodeType === Node.TEXT_NODE)
    .map((n) => n.textContent ?? '')
    .join('')
    .trim();
}

function tagField(wrapper: Element): HTMLInputElement | null {
  const existing = wrapper.querySelector<HTMLInputElement>('input[type="hidden"]');
  if (existing) return existing;
  const name = wrapper.getAttribute('data-pv-taginput') ?? '';
  if (name === '') return null;
  const field = wrapper.ownerDocument.createElement('input');
  field.type = 'hidden';
  field.name = name;
  field.setAttribute('data-field', name);
  wrapper.append(field);
  return field;
}

function chips(wrapper: Element): Element[] {
  return Array.from(wrapper.querySelectorAll('.pv-chip'));
}

function syncTags(wrapper: Element): void {
  const field = tagField(wrapper);
  if (!field) return;
  const value = chips(wrapper).map(chipText).join(',');
  if (field.value === value) return;
  field.value = value;
  field.dispatchEvent(new Event('change', { bubbles: true }));
}

function addTag(wrapper: Element, raw: string): boolean {
  const text = raw.trim();
  if (text === '' || chips(wrapper).some((c) => chipText(c).toLowerCase() === text.toLowerCase())) return false;
  const [chip] = removableChip(wrapper.ownerDocument, 'pv-chip', 'pv-chip__close', text);
  const input = wrapper.querySelector('.pv-taginput__input');
  if (input) input.before(chip);
  else wrapper.append(chip);
  syncTags(wrapper);
  return true;
}

function tagKey(input: Element, event: Event): void {
  const e = event as KeyboardEvent;
  const wrapper = input.closest('[data-pv-taginput]');
  if (!wrapper || !(input instanceof HTMLInputElement) || e.isComposing) return;
  if (e.key === 'Enter' || e.key === ',') {
    if (input.value.trim() === '') {
      if (e.key === ',') e.preventDefault();
      return;
    }
    e.preventDefault();
    if (addTag(wrapper, input.value)) input.value = '';
  } else if (e.key === 'Backspace' && input.value === '') {
    const last = chips(wrapper).at(-1);
    if (!last) return;
    last.remove();
    syncTags(wrapper);
  }
}

function tagSplit(input: Element): void {
  const wrapper = input.closest('[data-pv-taginput]');
  if (!wrapper || !(input instanceof HTMLInputElement) || !input.value.includes(',')) return;
  const { add, rest } = splitTags(input.value);
  for (const text of add) addTag(wrapper, text);
  input.value = rest;
}

function tagClick(wrapper: Element, event: Event): void {
  const target = kitEventTarget(event);
  const input = wrapper.querySelector<HTMLElement>('.pv-taginput__input');
  const close = target?.closest('.pv-chip__close');
  if (close && wrapper.contains(close)) {
    close.closest('.pv-chip')?.remove();
    syncTags(wrapper);
    input?.focus();
  } else if (!target?.closest('.pv-chip')) {
    input?.focus();
  }
}

// ---- multiselect ----

function panelBoxes(field: Element): HTMLInputElement[] {
  const panel = field.querySelector('.pv-multiselect__panel');
  return panel ? Array.from(panel.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')) : [];
}

function boxLabel(box: HTMLInputElement): string {
  const label = box.closest('label');
  return label ? (label.textContent ?? '').trim() : box.value;
}

function fieldName(field: Element, toggle: Element): string {
  if (toggle.id) {
    const root = field.getRootNode() as ParentNode;
    const label = Array.from(root.querySelectorAll('label[for]')).find((l) => l.getAttribute('for') === toggle.id);
    if (label) return (label.textContent ?? '').trim();
  }
  return (field.querySelector('.pv-multiselect__placeholder')?.textContent ?? '').trim();
}

function refreshPills(field: Element): void {
  const toggle = field.querySelector('.pv-multiselect__toggle');
  for (const pill of Array.from(field.querySelectorAll('.pv-multiselect__pill'))) pill.remove();
  const boxes = panelBoxes(field);
  const doc = field.ownerDocument;
  let checked = 0;
  boxes.forEach((box, index) => {
    if (!box.checked) return;
    checked++;
    const [pill, remove] = removableChip(doc, 'pv-chip pv-multiselect__pill', 'pv-multiselect__remove', boxLabel(box));
    remove.setAttribute('data-pv-index', String(index));
    remove.disabled = box.disabled;
    if (toggle) toggle.before(pill);
    else field.append(pill);
  });
  if (!toggle) return;
  if (checked > 0) {
    const name = fieldName(field, toggle);
    const count = kitText('kit.selectedCount', { count: checked });
    toggle.setAttribute('aria-label', name ? `${name}, ${count}` : count);
  } else {
    toggle.removeAttribute('aria-label');
  }
}

function setMultiselectOpen(field: Element, open: boolean): void {
  field.classList.toggle('is-open', open);
  field.querySelector('.pv-multiselect__toggle')?.setAttribute('aria-expanded', String(open));
}

function multiselectClick(target: Element): void {
  const field = target.closest('[data-pv-multiselect]');
  const root = target.getRootNode() as ParentNode;
  for (const other of Array.from(root.querySelectorAll('[data-pv-multiselect].is-open'))) {
    if (other !== field) setMultiselectOpen(other, false);
  }
  if (!field) return;
  const toggle = field.querySelector<HTMLElement>('.pv-multiselect__toggle');
  const remove = target.closest('.pv-multiselect__remove');
  if (remove && field.contains(remove)) {
    const box = panelBoxes(field)[Number(remove.getAttribute('data-pv-index'))];
    if (box) {
      box.checked = false;
      box.dispatchEvent(new Event('change', { bubbles: true }));
    }
    toggle?.focus();
    return;
  }
  if (target.closest('.pv-multiselect__panel')) return;
  setMultiselectOpen(field, !field.classList.contains('is-open'));
  toggle?.focus();
}

// ---- registry ----

onKitEvent('click', '[data-pv-number-down], [data-pv-number-up]', stepNumber, 'number step');
onKitEvent('input', '[data-pv-number]', (w) => refreshNumber(w), 'number refresh');
onKitEvent('click', '[data-pv-password-toggle]', (b) => togglePassword(b), 'password toggle');
onKitEvent('input', '[data-pv-range]', (w) => refreshRange(w), 'range');
onKitEvent('input', '[data-pv-dualrange]', (w, e) => refreshDualRange(w, kitEventTarget(e)), 'dual range');
onKitEvent('input', '[data-pv-compare]', (w) => refreshCompare(w), 'compare');
onKitEvent('click', '*', (t) => multiselectClick(t), 'multiselect');
onKitEvent('change', '[data-pv-multiselect] input[type="checkbox"]', (box) => {
  const field = box.closest('[data-pv-multiselect]');
  if (field) refreshPills(field);
}, 'multiselect checkbox');
onKitEvent('keydown', '[data-pv-multiselect]', (field, e) => {
  if ((e as KeyboardEvent).key !== 'Escape' || !field.classList.contains('is-open')) return;
  e.preventDefault();
  setMultiselectOpen(field, false);
  field.querySelector<HTMLElement>('.pv-multiselect__toggle')?.focus();
}, 'multiselect Escape');
onKitEvent('focusout', '[data-pv-multiselect]', (field, e) => {
  const next = (e as FocusEvent).relatedTarget;
  if (next && !within(field, next)) setMultiselectOpen(field, false);
}, 'multiselect');
onKitEvent('keydown', '.pv-taginput__input', tagKey, 'tag input');
onKitEvent('input', '.pv-taginput__input', (input) => tagSplit(input), 'tag input comma split');
onKitEvent('click', '[data-pv-taginput]', tagClick, 'tag input');
for (const type of ['focusin', 'input', 'paste', 'keydown']) onKitEvent(type, '[data-pv-otp] input', otp, 'one-time-code slot');

onKitScope((root) => {
  for (const w of Array.from(root.querySelectorAll('[data-pv-number]'))) refreshNumber(w);
  for (const w of Array.from(root.querySelectorAll('[data-pv-range]'))) refreshRange(w);
  for (const w of Array.from(root.querySelectorAll('[data-pv-dualrange]'))) refreshDualRange(w, null);
  for (const w of Array.from(root.querySelectorAll('[data-pv-compare]'))) refreshCompare(w);
}, 'number, range, dual range and compare refresh');

onKitScope((root) => {
  for (const field of Array.from(root.querySelectorAll('[data-pv-multiselect]'))) {
    refreshPills(field);
    const toggle = field.querySelector('.pv-multiselect__toggle');
    if (toggle && !toggle.hasAttribute('aria-expanded')) toggle.setAttribute('aria-expanded', 'false');
  }
  for (const wrapper of Array.from(root.querySelectorAll('[data-pv-taginput]'))) syncTags(wrapper);
}, 'multiselect and tag input refresh');
