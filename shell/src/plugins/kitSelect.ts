// The themed select and the combobox: the native `select` and `input` stay the source of truth
// (form state, validation, `data-field`), the kit draws a trigger and a list in the top layer or
// a filtered suggestion list.
import {
  commitEvents, documentLocale, elementById, focusedElementOf, kitEventTarget, nextKitId, nextSelectIds, onKitEvent, onKitScope, within,
} from './kit';

const TYPEAHEAD_MS = 500;
const GAP = 4;

let openShell: HTMLElement | null = null;
const hookedForms = new WeakSet<HTMLFormElement>();

const parts = (shell: Element) => ({
  select: shell.querySelector<HTMLSelectElement>(':scope > .pv-select-source'),
  trigger: shell.querySelector<HTMLButtonElement>(':scope > .pv-select-trigger'),
  list: shell.querySelector<HTMLElement>(':scope > .pv-select-list'),
});

function optionText(option: HTMLOptionElement): string {
  return option.label || option.text || (option.textContent ?? '').trim() || option.value;
}

function optionUsable(option: HTMLOptionElement | undefined): boolean {
  if (!option || option.disabled) return false;
  const group = option.parentElement;
  return !(group instanceof HTMLOptGroupElement && group.disabled);
}

function entries(shell: Element): HTMLElement[] {
  return Array.from(shell.querySelectorAll<HTMLElement>('.pv-select-option'));
}

function nativeOf(shell: Element, entry: Element): HTMLOptionElement | undefined {
  return parts(shell).select?.options[Number(entry.getAttribute('data-pv-index'))];
}

function enabledEntries(shell: Element): HTMLElement[] {
  return entries(shell).filter((e) => optionUsable(nativeOf(shell, e)));
}

function buildEntry(doc: Document, option: HTMLOptionElement, ids: ReturnType<typeof nextSelectIds>): HTMLElement {
  const entry = doc.createElement('div');
  entry.className = 'pv-select-option';
  entry.id = ids.option(option.index);
  entry.setAttribute('data-pv-index', String(option.index));
  entry.setAttribute('role', 'option');
  entry.setAttribute('aria-disabled', String(!optionUsable(option)));
  entry.setAttribute('aria-selected', String(option.selected));
  entry.textContent = optionText(option);
  return entry;
}

function syncSelect(shell: Element): void {
  const { select, trigger } = parts(shell);
  if (!select || !trigger) return;
  trigger.textContent = Array.from(select.options).filter((o) => o.selected).map(optionText).join(', ');
  trigger.disabled = select.disabled;
  for (const entry of entries(shell)) entry.setAttribute('aria-selected', String(nativeOf(shell, entry)?.selected === true));
  if (select.validity.valid && trigger.hasAttribute('data-pv-native-invalid')) {
    trigger.removeAttribute('data-pv-native-invalid');
    const own = select.getAttribute('aria-invalid');
    if (own === null) trigger.removeAttribute('aria-invalid');
    else trigger.setAttribute('aria-invalid', own);
  }
}

function hookForm(form: HTMLFormElement | null): void {
  if (!form || hookedForms.has(form)) return;
  hookedForms.add(form);
  form.addEventListener('reset', () => {
    queueMicrotask(() => {
      for (const select of Array.from(form.elements)) {
        if (!(select instanceof HTMLSelectElement) || !select.classList.contains('pv-select-source')) continue;
        const shell = select.parentElement;
        const trigger = shell ? parts(shell).trigger : null;
        if (!shell || !trigger) continue;
        trigger.removeAttribute('data-pv-native-invalid');
        const own = select.getAttribute('aria-invalid');
        if (own === null) trigger.removeAttribute('aria-invalid');
        else trigger.setAttribute('aria-invalid', own);
        syncSelect(shell);
      }
    });
  });
}

function enhanceSelect(select: HTMLSelectElement): void {
  if (select.classList.contains('pv-select-source')) return;
  if (select.hasAttribute('data-pv-native')) {
    select.classList.add('pv-select', 'pv-select-native');
    return;
  }
  const parent = select.parentNode;
  if (!parent) return;
  const hadFocus = focusedElementOf(select) === select;
  const doc = select.ownerDocument;
  const ids = nextSelectIds();
  const shell = doc.createElement('div');
  shell.className = 'pv-select-shell';
  const trigger = doc.createElement('button');
  trigger.type = 'button';
  trigger.className = 'pv-select-trigger';
  trigger.id = ids.trigger;
  trigger.setAttribute('role', 'combobox');
  trigger.setAttribute('aria-haspopup', 'listbox');
  trigger.setAttribute('aria-expanded', 'false');
  trigger.setAttribute('aria-controls', ids.list);
  for (const attr of Array.from(select.attributes)) {
    if (attr.name.startsWith('aria-') && attr.name !== 'aria-hidden') trigger.setAttribute(attr.name, attr.value);
  }
  if (select.required) trigger.setAttribute('aria-required', 'true');
  const title = select.getAttribute('title');
  if (title !== null) {
    trigger.setAttribute('title', title);
    select.removeAttribute('title');
  }
  const list = doc.createElement('div');
  list.className = 'pv-select-list';
  list.id = ids.list;
  list.setAttribute('role', 'listbox');
  // Focusable, so a press on an entry keeps the focus inside the shell and the list open.
  list.tabIndex = -1;
  if (select.multiple) list.setAttribute('aria-multiselectable', 'true');
  list.setAttribute('popover', 'manual');
  list.hidden = true;
  for (const child of Array.from(select.children)) {
    if (child instanceof HTMLOptGroupElement) {
      if (child.hidden) continue;
      const group = doc.createElement('div');
      group.className = 'pv-select-group';
      group.setAttribute('role', 'group');
      group.setAttribute('aria-label', child.label);
      group.setAttribute('aria-disabled', String(child.disabled));
      for (const option of Array.from(child.children)) {
        if (option instanceof HTMLOptionElement && !option.hidden) group.append(buildEntry(doc, option, ids));
      }
      list.append(group);
    } else if (child instanceof HTMLOptionElement && !child.hidden) {
      list.append(buildEntry(doc, child, ids));
    }
  }
  for (const label of Array.from(select.labels ?? [])) label.htmlFor = trigger.id;
  parent.insertBefore(shell, select);
  select.classList.remove('pv-select');
  select.classList.add('pv-select-source');
  select.tabIndex = -1;
  select.setAttribute('aria-hidden', 'true');
  shell.append(select, trigger, list);
  select.addEventListener('invalid', (e) => {
    e.preventDefault();
    trigger.setAttribute('data-pv-native-invalid', '');
    trigger.setAttribute('aria-invalid', 'true');
    trigger.focus();
  });
  hookForm(select.form);
  syncSelect(shell);
  if (hadFocus) trigger.focus();
}

function setActive(shell: Element, entry: HTMLElement | null): void {
  const { trigger } = parts(shell);
  for (const e of entries(shell)) e.removeAttribute('data-active');
  if (!entry) {
    trigger?.removeAttribute('aria-activedescendant');
    return;
  }
  entry.setAttribute('data-active', '');
  trigger?.setAttribute('aria-activedescendant', entry.id);
  entry.scrollIntoView?.({ block: 'nearest' });
}

function activeEntry(shell: Element): HTMLElement | null {
  return shell.querySelector<HTMLElement>('.pv-select-option[data-active]');
}

/** Where a list opens beside its trigger inside a viewport: 4 px gaps, upward when there is more
 * room above and it does not fit below. */
export function placeList(
  trigger: { top: number; bottom: number; left: number; width: number },
  natural: number,
  view: { width: number; height: number },
): Record<string, string> {
  const below = view.height - trigger.bottom - GAP;
  const above = trigger.top - GAP;
  const up = above > below && natural > below;
  const width = Math.max(0, Math.min(trigger.width, view.width - 2 * GAP));
  const left = Math.max(GAP, Math.min(trigger.left, view.width - width - GAP));
  const space = up ? above : below;
  const style: Record<string, string> = {
    position: 'fixed', inset: 'auto', left: `${left}px`, width: `${width}px`, 'max-height': `${Math.min(natural, Math.max(0, space - GAP))}px`,
  };
  if (up) Object.assign(style, { bottom: `${view.height - trigger.top + GAP}px`, top: 'auto' });
  else Object.assign(style, { top: `${trigger.bottom + GAP}px`, bottom: 'auto' });
  return style;
}

function place(trigger: HTMLElement, list: HTMLElement): void {
  const view = trigger.ownerDocument.defaultView ?? window;
  const r = trigger.getBoundingClientRect();
  const cap = parseFloat(view.getComputedStyle(list).maxHeight);
  const natural = Number.isFinite(cap) ? Math.min(list.scrollHeight, cap) : list.scrollHeight;
  const style = placeList(r, natural, { width: view.innerWidth, height: view.innerHeight });
  for (const [k, v] of Object.entries(style)) list.style.setProperty(k, v);
}

function openSelect(shell: HTMLElement, want: 'first' | 'last' | null): void {
  const { select, trigger, list } = parts(shell);
  if (!select || !trigger || !list || select.disabled) return;
  if (openShell && openShell !== shell) closeSelect(openShell, false);
  shell.setAttribute('data-open', '');
  list.setAttribute('data-open', '');
  list.hidden = false;
  trigger.setAttribute('aria-expanded', 'true');
  if (typeof list.showPopover === 'function') {
    try {
      list.showPopover();
      if (list.matches(':popover-open')) {
        list.setAttribute('data-top-layer', '');
        place(trigger, list);
      }
    } catch {
      // shown in place when the top layer refuses it
    }
  }
  openShell = shell;
  const enabled = enabledEntries(shell);
  const selected = enabled.find((e) => nativeOf(shell, e)?.selected);
  setActive(shell, (want === 'first' ? enabled[0] : want === 'last' ? enabled.at(-1) : selected ?? enabled[0]) ?? null);
  trigger.focus();
}

function closeSelect(shell: HTMLElement, focusTrigger: boolean): void {
  const { trigger, list } = parts(shell);
  shell.removeAttribute('data-open');
  if (list) {
    list.removeAttribute('data-open');
    list.hidden = true;
    try {
      if (list.matches(':popover-open')) list.hidePopover();
    } catch {
      // not shown as a popover
    }
    list.removeAttribute('data-top-layer');
    list.removeAttribute('style');
  }
  trigger?.setAttribute('aria-expanded', 'false');
  setActive(shell, null);
  if (openShell === shell) openShell = null;
  if (focusTrigger) trigger?.focus();
}

function choose(shell: HTMLElement, entry: Element): void {
  const { select } = parts(shell);
  const option = nativeOf(shell, entry);
  if (!select || !optionUsable(option)) return;
  if (select.multiple) option!.selected = !option!.selected;
  else select.selectedIndex = option!.index;
  syncSelect(shell);
  commitEvents(select, true);
  if (!select.multiple) closeSelect(shell, true);
}

/** The option a typeahead search lands on: the first after `start` (wrapping) whose text starts
 * with the search; repeated presses of one character cycle through that initial. */
export function typeaheadMatch(texts: readonly string[], start: number, buffer: string): number {
  const chars = Array.from(buffer);
  const search = chars.every((c) => c === chars[0]) ? chars[0] ?? '' : buffer;
  for (let i = 1; i <= texts.length; i++) {
    const at = (((start + i) % texts.length) + texts.length) % texts.length;
    if (texts[at].trim().toLowerCase().startsWith(search)) return at;
  }
  return -1;
}

function typeahead(shell: HTMLElement, key: string): HTMLElement | null {
  const now = Date.now();
  const at = Number(shell.getAttribute('data-pv-typeahead-at'));
  const previous = now - at <= TYPEAHEAD_MS ? shell.getAttribute('data-pv-typeahead') ?? '' : '';
  const buffer = previous + key.toLocaleLowerCase(documentLocale());
  shell.setAttribute('data-pv-typeahead', buffer);
  shell.setAttribute('data-pv-typeahead-at', String(now));
  const enabled = enabledEntries(shell);
  const current = activeEntry(shell) ?? enabled.find((e) => nativeOf(shell, e)?.selected) ?? null;
  const start = current ? enabled.indexOf(current) : -1;
  const found = typeaheadMatch(enabled.map((e) => (e.textContent ?? '').toLocaleLowerCase(documentLocale())), start, buffer);
  return found < 0 ? null : enabled[found];
}

function triggerKey(trigger: Element, event: Event): void {
  const e = event as KeyboardEvent;
  const shell = trigger.closest<HTMLElement>('.pv-select-shell');
  if (!shell) return;
  const open = shell.hasAttribute('data-open');
  const enabled = enabledEntries(shell);
  const active = activeEntry(shell);
  const step = (by: number) => {
    if (enabled.length === 0) return;
    const index = active ? enabled.indexOf(active) : -1;
    const next = index < 0 ? (by > 0 ? 0 : enabled.length - 1) : (index + by + enabled.length) % enabled.length;
    setActive(shell, enabled[next]);
  };
  switch (e.key) {
    case 'Tab':
      if (open) closeSelect(shell, false);
      return;
    case 'Escape':
      if (!open) return;
      e.stopPropagation();
      closeSelect(shell, true);
      break;
    case 'Enter':
    case ' ':
      if (open && active) choose(shell, active);
      else if (!open) openSelect(shell, null);
      break;
    case 'Home':
    case 'End':
      if (open) setActive(shell, (e.key === 'Home' ? enabled[0] : enabled.at(-1)) ?? null);
      else openSelect(shell, e.key === 'Home' ? 'first' : 'last');
      break;
    case 'ArrowDown':
    case 'ArrowUp':
      if (open) step(e.key === 'ArrowDown' ? 1 : -1);
      else openSelect(shell, null);
      break;
    default: {
      if (Array.from(e.key).length !== 1 || e.altKey || e.ctrlKey || e.metaKey) return;
      const match = typeahead(shell, e.key);
      if (match && open) setActive(shell, match);
      else if (match) choose(shell, match);
    }
  }
  e.preventDefault();
}

// ---- combobox ----

const quiet = new WeakSet<Element>();

function comboParts(field: Element) {
  const input = field.querySelector<HTMLInputElement>('input[list]') ?? field.querySelector<HTMLInputElement>('input');
  const list = field.querySelector<HTMLElement>(':scope > .pv-combobox__list');
  return { input, list };
}

function comboSource(field: Element, list: HTMLElement): HTMLDataListElement | null {
  const named = elementById(field, list.getAttribute('data-pv-source') ?? '');
  if (named instanceof HTMLDataListElement) return named;
  return field.querySelector('datalist');
}

function setupCombobox(field: Element): void {
  const input = comboParts(field).input;
  if (!input || comboParts(field).list) return;
  const named = elementById(field, input.getAttribute('list') ?? '');
  const source = named instanceof HTMLDataListElement ? named : field.querySelector('datalist');
  const list = field.ownerDocument.createElement('ul');
  list.className = 'pv-combobox__list';
  list.id = nextKitId('combobox');
  list.setAttribute('role', 'listbox');
  list.setAttribute('data-pv-source', source?.id ?? '');
  field.append(list);
  input.removeAttribute('list');
  input.setAttribute('role', 'combobox');
  input.setAttribute('aria-expanded', 'false');
  input.setAttribute('aria-autocomplete', 'list');
  input.setAttribute('aria-controls', list.id);
  input.setAttribute('autocomplete', 'off');
}

/** The suggestions of a combobox that hold the query (all of them for an empty one). */
export function filterSuggestions(suggestions: readonly string[], value: string): string[] {
  const query = value.trim().toLowerCase();
  return suggestions.filter((s) => s.toLowerCase().includes(query));
}

function closeCombobox(field: Element): void {
  const { input, list } = comboParts(field);
  if (!list) return;
  list.classList.remove('is-open');
  for (const o of Array.from(list.children)) {
    o.classList.remove('is-active');
    o.removeAttribute('aria-selected');
  }
  input?.removeAttribute('aria-activedescendant');
  input?.setAttribute('aria-expanded', 'false');
}

function filterCombobox(field: Element): void {
  const { input, list } = comboParts(field);
  if (!input || !list) return;
  const source = comboSource(field, list);
  const suggestions = Array.from(source?.options ?? []).map((o) => o.value || (o.textContent ?? '').trim());
  const shown = filterSuggestions(suggestions, input.value);
  list.replaceChildren(...shown.map((text, i) => {
    const li = field.ownerDocument.createElement('li');
    li.className = 'pv-combobox__option';
    li.id = `${list.id}-${i}`;
    li.setAttribute('role', 'option');
    li.textContent = text;
    return li;
  }));
  input.removeAttribute('aria-activedescendant');
  if (shown.length === 0) {
    closeCombobox(field);
    return;
  }
  list.classList.add('is-open');
  input.setAttribute('aria-expanded', 'true');
}

function commitCombobox(field: Element, text: string): void {
  const { input } = comboParts(field);
  if (!input) return;
  input.value = text;
  quiet.add(field);
  try {
    commitEvents(input, true);
  } finally {
    quiet.delete(field);
  }
  closeCombobox(field);
  input.focus();
}

function comboKey(field: Element, event: Event): void {
  const e = event as KeyboardEvent;
  const { input, list } = comboParts(field);
  if (!input || !list || kitEventTarget(e) !== input) return;
  const open = list.classList.contains('is-open');
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    e.preventDefault();
    if (!open) filterCombobox(field);
    const options = Array.from(list.children) as HTMLElement[];
    if (options.length === 0) return;
    const index = options.findIndex((o) => o.classList.contains('is-active'));
    const by = e.key === 'ArrowDown' ? 1 : -1;
    const next = index < 0 ? (by > 0 ? 0 : options.length - 1) : (index + by + options.length) % options.length;
    options.forEach((o, i) => {
      o.classList.toggle('is-active', i === next);
      if (i === next) o.setAttribute('aria-selected', 'true');
      else o.removeAttribute('aria-selected');
    });
    input.setAttribute('aria-activedescendant', options[next].id);
    options[next].scrollIntoView?.({ block: 'nearest' });
  } else if (e.key === 'Enter') {
    const active = list.querySelector('.pv-combobox__option.is-active');
    if (!open || !active) return;
    e.preventDefault();
    commitCombobox(field, active.textContent ?? '');
  } else if (e.key === 'Escape' && open) {
    e.stopPropagation();
    closeCombobox(field);
  }
}

function comboClick(target: Element): void {
  const field = target.closest('[data-pv-combobox]');
  if (!field) {
    const root = target.getRootNode() as ParentNode;
    for (const other of Array.from(root.querySelectorAll('[data-pv-combobox]'))) closeCombobox(other);
    return;
  }
  const { input } = comboParts(field);
  const option = target.closest('.pv-combobox__option');
  if (option && field.contains(option)) commitCombobox(field, option.textContent ?? '');
  else if (target === input) filterCombobox(field);
}

// ---- registry ----

onKitEvent('click', '*', (target) => comboClick(target), 'combobox');
onKitEvent('click', '*', (_target, event) => {
  if (!openShell) return;
  if (!openShell.isConnected) {
    openShell = null;
    return;
  }
  if (!event.composedPath().includes(openShell)) closeSelect(openShell, false);
}, 'select close of another open list');
onKitEvent('click', 'label[for]', (label, event) => {
  const trigger = elementById(label, label.getAttribute('for') ?? '');
  if (!trigger?.classList.contains('pv-select-trigger')) return;
  if (trigger.contains(kitEventTarget(event))) return;
  event.preventDefault();
  trigger.click();
}, 'label redirect to a select trigger');
onKitEvent('click', '.pv-select-trigger', (trigger) => {
  const shell = trigger.closest<HTMLElement>('.pv-select-shell');
  if (!shell) return;
  if (shell.hasAttribute('data-open')) closeSelect(shell, true);
  else openSelect(shell, null);
}, 'select trigger');
onKitEvent('click', '.pv-select-option', (entry) => {
  const shell = entry.closest<HTMLElement>('.pv-select-shell');
  if (!shell) return;
  setActive(shell, entry as HTMLElement);
  choose(shell, entry);
  if (shell.hasAttribute('data-open')) parts(shell).trigger?.focus();
}, 'select option');
onKitEvent('keydown', '.pv-select-trigger', triggerKey, 'select trigger');
onKitEvent('focusout', '.pv-select-shell', (shell, event) => {
  const next = (event as FocusEvent).relatedTarget;
  if (shell.hasAttribute('data-open') && !within(shell, next)) closeSelect(shell as HTMLElement, false);
}, 'select shell');
for (const type of ['input', 'change']) {
  onKitEvent(type, '.pv-select-source', (select) => {
    if (select.parentElement) syncSelect(select.parentElement);
  }, 'select source sync');
}
onKitEvent('scroll', '*', (_target, event) => {
  if (!openShell) return;
  const inList = event.composedPath().some((n) => n instanceof Element && n.classList.contains('pv-select-list'));
  if (!inList) closeSelect(openShell, false);
}, 'select close');

onKitEvent('input', '[data-pv-combobox]', (field, event) => {
  if (!quiet.has(field) && kitEventTarget(event) === comboParts(field).input) filterCombobox(field);
}, 'combobox');
onKitEvent('mousedown', '.pv-combobox__option', (_option, event) => event.preventDefault(), 'combobox option');
onKitEvent('focusout', '[data-pv-combobox]', (field, event) => {
  if (!within(field, (event as FocusEvent).relatedTarget)) closeCombobox(field);
}, 'combobox');
onKitEvent('keydown', '[data-pv-combobox]', comboKey, 'combobox');

onKitScope((root) => {
  for (const field of Array.from(root.querySelectorAll('[data-pv-combobox]'))) setupCombobox(field);
}, 'combobox list');
onKitScope((root) => {
  for (const select of Array.from(root.querySelectorAll('select'))) enhanceSelect(select);
}, 'select enhancement');
