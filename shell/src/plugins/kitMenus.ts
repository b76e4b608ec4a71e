// Menus and dialogs in plugin content without script: dropdowns, menubars, context menus, the
// command palette, the image viewer, and the declarative dialog and popover invokers where the
// web view lacks them. Entries with `data-action` still reach the plugin through the renderer.
import { elementById, focusedElementOf, kitEventTarget, kitText, moveFocus, nextKitId, onKitEvent } from './kit';

const EDGE = 8;

const enabledItems = (menu: Element | null): HTMLElement[] =>
  menu ? Array.from(menu.querySelectorAll<HTMLElement>('[role="menuitem"]')).filter((i) => !i.hasAttribute('disabled')) : [];

// ---- dropdowns and menubars ----

function dropdownToggle(dropdown: Element): HTMLElement | null {
  return dropdown.querySelector<HTMLElement>('[data-pv-dropdown-toggle]');
}

function setDropdown(dropdown: Element, open: boolean): void {
  dropdown.classList.toggle('is-open', open);
  dropdownToggle(dropdown)?.setAttribute('aria-expanded', String(open));
}

function dropdownClick(target: Element): void {
  const root = target.getRootNode() as ParentNode;
  const toggle = target.closest('[data-pv-dropdown-toggle]');
  const mine = toggle?.closest('[data-pv-dropdown]') ?? null;
  for (const open of Array.from(root.querySelectorAll('[data-pv-dropdown].is-open'))) if (open !== mine) setDropdown(open, false);
  if (mine) setDropdown(mine, !mine.classList.contains('is-open'));
}

function menubarKey(bar: Element, event: Event): void {
  const e = event as KeyboardEvent;
  const focused = focusedElementOf(bar);
  const dropdowns = Array.from(bar.querySelectorAll('[data-pv-dropdown]'));
  const current = focused?.closest('[data-pv-dropdown]');
  const index = current ? dropdowns.indexOf(current) : -1;
  if (index < 0) return;
  const onEntry = !!focused?.closest('[role="menuitem"]');
  const wasOpen = current!.classList.contains('is-open');
  if (e.key === 'ArrowRight' || e.key === 'ArrowLeft') {
    e.preventDefault();
    const next = dropdowns[(index + (e.key === 'ArrowRight' ? 1 : -1) + dropdowns.length) % dropdowns.length];
    for (const d of dropdowns) if (d !== next) setDropdown(d, false);
    setDropdown(next, wasOpen);
    if (wasOpen && onEntry) enabledItems(next)[0]?.focus();
    else dropdownToggle(next)?.focus();
  } else if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
    const items = enabledItems(current!);
    if (items.length === 0) return;
    e.preventDefault();
    if (onEntry) {
      moveFocus(items, focused, e.key === 'ArrowDown' ? 1 : -1);
    } else if (focused?.closest('[data-pv-dropdown-toggle]')) {
      for (const d of dropdowns) if (d !== current) setDropdown(d, false);
      setDropdown(current!, true);
      (e.key === 'ArrowDown' ? items[0] : items[items.length - 1]).focus();
    }
  } else if (e.key === 'Escape' && onEntry) {
    setDropdown(current!, false);
    dropdownToggle(current!)?.focus();
  }
}

function menubarHover(toggle: Element): void {
  const bar = toggle.closest('[data-pv-menubar]');
  const dropdown = toggle.closest('[data-pv-dropdown]');
  if (!bar || !dropdown || dropdown.classList.contains('is-open')) return;
  const dropdowns = Array.from(bar.querySelectorAll('[data-pv-dropdown]'));
  if (!dropdowns.some((d) => d.classList.contains('is-open'))) return;
  for (const d of dropdowns) setDropdown(d, d === dropdown);
  (toggle as HTMLElement).focus();
}

// ---- context menus ----

let contextOpen: HTMLElement | null = null;
let contextReturn: HTMLElement | null = null;

/** The clamped point where a menu of `size` opens in a window of `view`, 8 px inside. */
export function clampMenuPoint(
  point: { x: number; y: number },
  size: { width: number; height: number },
  view: { width: number; height: number },
): { x: number; y: number } {
  const clamp = (v: number, extent: number, room: number) => Math.max(EDGE, Math.min(v, room - extent - EDGE));
  return { x: clamp(point.x, size.width, view.width), y: clamp(point.y, size.height, view.height) };
}

function closeContext(): void {
  const menu = contextOpen;
  if (!menu) return;
  contextOpen = null;
  const hadFocus = menu.contains(focusedElementOf(menu));
  menu.classList.remove('is-open');
  if (hadFocus && contextReturn?.isConnected) contextReturn.focus();
  contextReturn = null;
}

function contextMenuEvent(target: Element, event: Event): void {
  const area = target.closest('[data-pv-context]');
  const menu = area?.querySelector<HTMLElement>('.pv-context-menu');
  if (!area || !menu) {
    closeContext();
    return;
  }
  const e = event as MouseEvent;
  e.preventDefault();
  e.stopPropagation();
  closeContext();
  contextReturn = focusedElementOf(menu) as HTMLElement | null;
  const box = area.getBoundingClientRect();
  const point = e.clientX === 0 && e.clientY === 0 ? { x: box.left + EDGE, y: box.top + EDGE } : { x: e.clientX, y: e.clientY };
  menu.classList.add('is-open');
  contextOpen = menu;
  const view = menu.ownerDocument.defaultView ?? window;
  const at = clampMenuPoint(point, { width: menu.offsetWidth, height: menu.offsetHeight }, { width: view.innerWidth, height: view.innerHeight });
  menu.style.setProperty('--pv-context-x', `${at.x - box.left}px`);
  menu.style.setProperty('--pv-context-y', `${at.y - box.top}px`);
  enabledItems(menu)[0]?.focus();
}

function contextClick(target: Element): void {
  if (!contextOpen) return;
  if (!contextOpen.isConnected || !contextOpen.contains(target) || target.closest('[role="menuitem"]')) closeContext();
}

function contextKey(_target: Element, event: Event): void {
  const menu = contextOpen;
  if (!menu) return;
  const e = event as KeyboardEvent;
  if (e.key === 'Escape') {
    e.preventDefault();
    closeContext();
    return;
  }
  if (e.key === 'Tab') {
    closeContext();
    return;
  }
  const items = enabledItems(menu);
  if (items.length === 0) return;
  const focused = focusedElementOf(menu);
  if (e.key === 'ArrowDown' || e.key === 'ArrowUp') moveFocus(items, focused, e.key === 'ArrowDown' ? 1 : -1);
  else if (e.key === 'Home') items[0].focus();
  else if (e.key === 'End') items[items.length - 1].focus();
  else return;
  e.preventDefault();
}

// ---- command palette ----

function paletteParts(dialog: Element) {
  const input = dialog.querySelector<HTMLInputElement>('.pv-command__input');
  const items = Array.from(dialog.querySelectorAll<HTMLElement>('.pv-command__item'));
  return { input, items };
}

function markActive(dialog: Element, entry: HTMLElement | null): void {
  const { input, items } = paletteParts(dialog);
  if (!input) return;
  for (const item of items) {
    if (!item.classList.contains('is-active')) continue;
    item.classList.remove('is-active');
    item.setAttribute('aria-selected', 'false');
  }
  if (!entry) {
    input.removeAttribute('aria-activedescendant');
    return;
  }
  if (!entry.id) entry.id = nextKitId('command');
  entry.classList.add('is-active');
  entry.setAttribute('aria-selected', 'true');
  input.setAttribute('aria-activedescendant', entry.id);
  entry.scrollIntoView?.({ block: 'nearest' });
}

function filterPalette(dialog: Element): void {
  const { input, items } = paletteParts(dialog);
  const query = (input?.value ?? '').trim().toLowerCase();
  for (const item of items) item.hidden = !(item.textContent ?? '').toLowerCase().includes(query);
  for (const group of Array.from(dialog.querySelectorAll<HTMLElement>('.pv-command__group'))) {
    group.hidden = !Array.from(group.querySelectorAll<HTMLElement>('.pv-command__item')).some((i) => !i.hidden);
  }
  const visible = items.filter((i) => !i.hidden);
  const empty = dialog.querySelector<HTMLElement>('.pv-command__empty');
  if (empty) empty.hidden = visible.length > 0;
  markActive(dialog, visible[0] ?? null);
}

function paletteKey(input: Element, event: Event): void {
  const e = event as KeyboardEvent;
  const dialog = input.closest('dialog[data-pv-command]');
  if (!dialog) return;
  const visible = paletteParts(dialog).items.filter((i) => !i.hidden);
  if (visible.length === 0) return;
  const index = visible.findIndex((i) => i.classList.contains('is-active'));
  let next: number | null = null;
  if (e.key === 'ArrowDown') next = index < 0 ? 0 : Math.min(index + 1, visible.length - 1);
  else if (e.key === 'ArrowUp') next = index < 0 ? visible.length - 1 : Math.max(index - 1, 0);
  else if (e.key === 'Home') next = 0;
  else if (e.key === 'End') next = visible.length - 1;
  else if (e.key === 'Enter' && index >= 0) {
    e.preventDefault();
    visible[index].click();
    return;
  }
  if (next === null) return;
  e.preventDefault();
  markActive(dialog, visible[next]);
}

// ---- image viewer ----

let gallery: HTMLAnchorElement[] = [];
let galleryIndex = 0;
let galleryOpener: HTMLAnchorElement | null = null;

function viewerIn(container: Element): HTMLDialogElement {
  const root = container.getRootNode() as ParentNode;
  const found = root.querySelector<HTMLDialogElement>('dialog.pv-lightbox');
  if (found) return found;
  const doc = container.ownerDocument;
  const dialog = doc.createElement('dialog');
  dialog.className = 'pv-lightbox';
  dialog.setAttribute('aria-label', kitText('kit.lightbox'));
  const button = (className: string, label: string, text = '') => {
    const b = doc.createElement('button');
    b.type = 'button';
    b.className = className;
    b.setAttribute('aria-label', label);
    b.textContent = text;
    return b;
  };
  const close = button('pv-lightbox__close', kitText('kit.close'), '×');
  close.autofocus = true;
  const figure = doc.createElement('figure');
  figure.className = 'pv-lightbox__figure';
  const img = doc.createElement('img');
  img.className = 'pv-lightbox__img';
  const caption = doc.createElement('figcaption');
  caption.className = 'pv-lightbox__caption';
  figure.append(img, caption);
  const counter = doc.createElement('div');
  counter.className = 'pv-lightbox__counter';
  counter.setAttribute('aria-live', 'polite');
  dialog.append(
    close,
    button('pv-lightbox__nav pv-lightbox__nav--prev', kitText('kit.previous')),
    button('pv-lightbox__nav pv-lightbox__nav--next', kitText('kit.next')),
    figure,
    counter,
  );
  dialog.addEventListener('close', () => {
    if (galleryOpener?.isConnected) galleryOpener.focus();
  });
  container.append(dialog);
  return dialog;
}

function showImage(dialog: HTMLDialogElement, index: number): void {
  const n = gallery.length;
  if (n === 0) return;
  galleryIndex = ((index % n) + n) % n;
  const link = gallery[galleryIndex];
  const image = link.querySelector('img');
  const captionText = ((link.querySelector('figcaption')?.textContent ?? '') || (image?.getAttribute('alt') ?? '')).trim();
  const img = dialog.querySelector<HTMLImageElement>('.pv-lightbox__img');
  if (img) {
    img.src = link.getAttribute('href') ?? '';
    img.alt = image?.getAttribute('alt') || captionText;
  }
  const caption = dialog.querySelector<HTMLElement>('.pv-lightbox__caption');
  if (caption) {
    caption.textContent = captionText;
    caption.hidden = captionText === '';
  }
  for (const nav of Array.from(dialog.querySelectorAll<HTMLElement>('.pv-lightbox__nav'))) nav.hidden = n < 2;
  const counter = dialog.querySelector<HTMLElement>('.pv-lightbox__counter');
  if (counter) {
    counter.hidden = n < 2;
    counter.textContent = `${galleryIndex + 1}/${n}`;
  }
}

function openViewer(link: Element, event: Event): void {
  if (!link.querySelector('img')) return;
  const container = link.closest('[data-pv-lightbox]');
  if (!container) return;
  event.preventDefault();
  const dialog = viewerIn(container);
  gallery = Array.from(container.querySelectorAll<HTMLAnchorElement>('a[href]')).filter((a) => a.querySelector('img'));
  galleryOpener = link as HTMLAnchorElement;
  showImage(dialog, gallery.indexOf(link as HTMLAnchorElement));
  if (!dialog.open) dialog.showModal();
}

// ---- invoker fallbacks ----

const nativeCommands = () => typeof HTMLButtonElement !== 'undefined' && 'commandForElement' in HTMLButtonElement.prototype;
const nativePopoverTargets = () => typeof HTMLButtonElement !== 'undefined' && 'popoverTargetElement' in HTMLButtonElement.prototype;

function popoverOpen(el: HTMLElement): boolean {
  try {
    return el.matches(':popover-open');
  } catch {
    return false;
  }
}

/** Runs an invoker command on its target; reports whether it did anything. */
function invoke(target: HTMLElement, command: string): boolean {
  if (target instanceof HTMLDialogElement) {
    if (command === 'show-modal' && !target.open) target.showModal();
    else if (command === 'close' && target.open) target.close();
    else if (command === 'request-close' && target.open) {
      const request = (target as HTMLDialogElement & { requestClose?: () => void }).requestClose;
      if (typeof request === 'function') request.call(target);
      else if (target.dispatchEvent(new Event('cancel', { cancelable: true }))) target.close();
    } else return false;
    return true;
  }
  if (typeof target.showPopover !== 'function') return false;
  const open = popoverOpen(target);
  if ((command === 'show-popover' || (command === 'toggle-popover' && !open)) && !open) target.showPopover();
  else if ((command === 'hide-popover' || command === 'toggle-popover') && open) target.hidePopover();
  else return false;
  return true;
}

onKitEvent('click', '*', (target) => dropdownClick(target), 'dropdown toggle and close');
onKitEvent('keydown', '*', (target, event) => {
  if ((event as KeyboardEvent).key !== 'Escape') return;
  const root = target.getRootNode() as ParentNode;
  for (const open of Array.from(root.querySelectorAll('[data-pv-dropdown].is-open'))) setDropdown(open, false);
}, 'dropdown Escape');
onKitEvent('pointerover', '[data-pv-menubar] [data-pv-dropdown-toggle]', (toggle) => menubarHover(toggle), 'menubar trigger');
onKitEvent('keydown', '[data-pv-menubar]', menubarKey, 'menubar');
onKitEvent('contextmenu', '*', contextMenuEvent, 'context menu open or close');
onKitEvent('click', '*', (target) => contextClick(target), 'context menu close');
onKitEvent('keydown', '*', contextKey, 'context menu');
onKitEvent('input', '.pv-command__input', (input) => {
  const dialog = input.closest('dialog[data-pv-command]');
  if (dialog) filterPalette(dialog);
}, 'command filter');
onKitEvent('keydown', '.pv-command__input', paletteKey, 'command input');
onKitEvent('click', '.pv-command__item', (item) => {
  const dialog = item.closest('dialog');
  if (dialog?.open) dialog.close();
}, 'command item');
onKitEvent('close', 'dialog[data-pv-command]', (dialog, event) => {
  if (kitEventTarget(event) !== dialog) return;
  const { input } = paletteParts(dialog);
  if (input) input.value = '';
  filterPalette(dialog);
}, 'command palette reset');
onKitEvent('click', '.pv-lightbox__nav', (nav) => {
  const dialog = nav.closest<HTMLDialogElement>('dialog.pv-lightbox');
  if (dialog) showImage(dialog, galleryIndex + (nav.classList.contains('pv-lightbox__nav--prev') ? -1 : 1));
}, 'lightbox navigation');
onKitEvent('click', '.pv-lightbox__close', (close) => close.closest('dialog')?.close(), 'lightbox close');
onKitEvent('click', '[data-pv-lightbox] a[href]', openViewer, 'lightbox open');
onKitEvent('keydown', 'dialog.pv-lightbox', (dialog, event) => {
  const e = event as KeyboardEvent;
  if (!(dialog as HTMLDialogElement).open || gallery.length < 2 || (e.key !== 'ArrowLeft' && e.key !== 'ArrowRight')) return;
  e.preventDefault();
  showImage(dialog as HTMLDialogElement, galleryIndex + (e.key === 'ArrowLeft' ? -1 : 1));
}, 'lightbox dialog');
onKitEvent('click', '[commandfor]', (button, event) => {
  if (nativeCommands()) return;
  const target = elementById(button, button.getAttribute('commandfor') ?? '');
  const command = (button.getAttribute('command') ?? '').toLowerCase();
  if (target && command && invoke(target, command)) event.preventDefault();
}, 'commandfor fallback');
onKitEvent('click', '[popovertarget]', (button, event) => {
  if (nativePopoverTargets()) return;
  const target = elementById(button, button.getAttribute('popovertarget') ?? '');
  const action = (button.getAttribute('popovertargetaction') ?? 'toggle').toLowerCase();
  if (target && invoke(target, `${action}-popover`)) event.preventDefault();
}, 'popovertarget fallback');
