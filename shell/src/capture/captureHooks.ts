import { currentLabel, listen } from '../ipc/events';
import type { Unlisten } from '../ipc/contract';
import { invokeCommand, invokeSerial, reportFailure, uiLog } from '../ipc/wrappers';
import { closeSettings, openSettings } from '../ipc/surface';
import { shellStore } from '../store';
import type { BarReply, UiCommand } from '../ipc/payloads';
import type { WindowRole } from '../ipc/contract';

export type { BarReply } from '../ipc/payloads';

/** The bar's geometry reporter is paused while a subject is held, so expansion moves nothing;
 * before that, a change the page has not reported yet is reported and its window size awaited. */
export interface ReporterControl {
  settle?(): Promise<void>;
  suspend(): void;
  resume(): void;
}

let reporter: ReporterControl = { async settle() {}, suspend() {}, resume() {} };
export function setCaptureReporter(control: ReporterControl): void {
  reporter = control;
}

export function paintWait(): Promise<void> {
  return new Promise((resolve) => {
    let done = false;
    const finish = () => {
      if (!done) {
        done = true;
        resolve();
      }
    };
    setTimeout(finish, 100);
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(finish));
  });
}

export function captureTargets(doc: Document = document): Map<string, Element> {
  const map = new Map<string, Element>();
  const dock = doc.querySelector('[data-bar-dock]');
  if (dock) map.set('bar', dock);
  for (const el of Array.from(doc.querySelectorAll('[data-capture]'))) {
    const key = el.getAttribute('data-capture') ?? '';
    if (key !== '' && !map.has(key)) map.set(key, el);
  }
  for (const el of Array.from(doc.querySelectorAll('[data-tile-id]'))) {
    const key = el.getAttribute('data-tile-id') ?? '';
    if (key === '' || el.parentElement?.closest('[data-tile-id]')) continue;
    map.set(key, el);
  }
  for (const el of Array.from(doc.querySelectorAll('[data-shortcut-id]'))) {
    const id = el.getAttribute('data-shortcut-id') ?? '';
    if (id !== '') map.set(`shortcut:${id}`, el);
  }
  return map;
}

function descendants(root: Element): Element[] {
  const out: Element[] = [];
  const walk = (node: Element | ShadowRoot) => {
    for (const child of Array.from(node.children)) {
      out.push(child);
      walk(child);
      if (child.shadowRoot) walk(child.shadowRoot);
    }
  };
  walk(root);
  if (root.shadowRoot) walk(root.shadowRoot);
  return out;
}

function overflow(el: Element): { vertical: boolean; horizontal: boolean } {
  const style = getComputedStyle(el);
  return {
    vertical: el.scrollHeight - el.clientHeight > 1 && style.overflowY !== 'visible',
    horizontal: el.scrollWidth - el.clientWidth > 1 && style.overflowX !== 'visible',
  };
}

function pageRect(el: Element) {
  const r = el.getBoundingClientRect();
  return {
    x: Math.floor(r.left + window.scrollX),
    y: Math.floor(r.top + window.scrollY),
    w: Math.ceil(r.width),
    h: Math.ceil(r.height),
  };
}

export interface Prepared {
  rect(): { x: number; y: number; w: number; h: number };
  expanded: boolean;
  clipped(): boolean;
  undo(): void;
}

export function prepareSubject(subject: HTMLElement): Prepared {
  const undoList: Array<() => void> = [];
  const force = (el: HTMLElement | SVGElement, name: string, value: string) => {
    const style = (el as HTMLElement).style;
    const previous = style.getPropertyValue(name);
    const priority = style.getPropertyPriority(name);
    undoList.push(() => {
      if (previous === '') style.removeProperty(name);
      else style.setProperty(name, previous, priority);
    });
    style.setProperty(name, value, 'important');
  };
  let expanded = false;
  const order = [...descendants(subject).reverse(), subject];
  for (const el of order) {
    if (!('style' in el)) continue;
    const { vertical, horizontal } = overflow(el);
    if (!vertical && !horizontal) continue;
    expanded = true;
    const target = el as HTMLElement;
    if (vertical) {
      force(target, 'max-height', 'none');
      force(target, 'height', 'auto');
      const position = getComputedStyle(el).position;
      if (position === 'absolute' || position === 'fixed') force(target, 'bottom', 'auto');
    }
    if (horizontal) force(target, 'max-width', 'none');
    force(target, 'overflow-x', 'visible');
    force(target, 'overflow-y', 'visible');
  }
  const r = subject.getBoundingClientRect();
  const inside = r.left >= 0 && r.top >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
  if (!inside) {
    for (const el of [document.documentElement, document.body]) {
      force(el, 'overflow-x', 'visible');
      force(el, 'overflow-y', 'visible');
      force(el, 'height', 'auto');
    }
    force(subject, 'position', 'absolute');
    force(subject, 'inset', 'auto');
    force(subject, 'left', '0');
    force(subject, 'top', '0');
    force(subject, 'margin', '0');
    force(subject, 'transform', 'none');
    force(subject, 'width', `${r.width}px`);
  }
  return {
    rect: () => pageRect(subject),
    expanded,
    clipped: () => [subject, ...descendants(subject)].some((el) => {
      const o = overflow(el);
      return o.vertical || o.horizontal;
    }),
    undo: () => {
      for (const step of undoList.splice(0).reverse()) step();
    },
  };
}

/** A window left in capture mode without its release lets go of the subject on its own. */
export const SELF_RELEASE_MS = 5000;

const inFlight = new Set<number>();
const released = new Set<number>();
let held: { id: number; undo: () => void; timer: ReturnType<typeof setTimeout> } | null = null;

function sendReply(reply: BarReply): void {
  invokeCommand('bar_reply', { reply }).catch(reportFailure);
}

function releaseHeld(): void {
  if (!held) return;
  const h = held;
  held = null;
  clearTimeout(h.timer);
  h.undo();
  reporter.resume();
}

function selfRelease(id: number): void {
  if (held?.id !== id) return;
  uiLog('warn', 'capture mode ended without a release; restoring the subject', { fields: { id } });
  releaseHeld();
}

export async function handleCapture(request: { id: number; target: string }): Promise<void> {
  const { id } = request;
  inFlight.add(id);
  try {
    releaseHeld();
    await reporter.settle?.();
    const map = captureTargets();
    if (released.has(id)) return;
    const subject = map.get(request.target);
    if (!subject) {
      sendReply({ id, error: 'unknown-target', targets: [...map.keys()].filter((k) => k !== request.target) });
      return;
    }
    try {
      const prepared = prepareSubject(subject as HTMLElement);
      reporter.suspend();
      held = { id, undo: prepared.undo, timer: setTimeout(() => selfRelease(id), SELF_RELEASE_MS) };
      await paintWait();
      if (released.has(id)) return;
      sendReply({ id, rect: prepared.rect(), expanded: prepared.expanded, clipped: prepared.clipped(), targets: [...map.keys()] });
    } catch (e) {
      if (held?.id === id) releaseHeld();
      reportFailure(e);
      if (!released.has(id)) sendReply({ id, error: 'capture-failed', targets: [...captureTargets().keys()] });
    }
  } finally {
    inFlight.delete(id);
    released.delete(id);
  }
}

export function handleCaptureRelease(id: number): void {
  if (inFlight.has(id)) released.add(id);
  if (held?.id === id) releaseHeld();
}

async function runUiAction(command: UiCommand): Promise<string | undefined> {
  const s = shellStore.getState();
  switch (command.action) {
    case 'open_flyout': {
      const key = command.tileId ?? '';
      const el = captureTargets().get(key);
      if (!el) return 'unknown-target';
      const r = el.getBoundingClientRect();
      const rect = { left: r.left, top: r.top, width: r.width, height: r.height };
      if (!s.openPinnedFlyout(key, rect)) {
        return shellStore.getState().reordering
          ? 'a drag is in progress; drop the item or press Escape and retry'
          : 'flyout anchor is outside the viewport; reveal the bar and retry';
      }
      await invokeSerial('open_flyout', {
        tileId: key,
        mode: 'pinned',
        trigger: { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) },
      });
      return undefined;
    }
    case 'close_flyout':
      s.closeFlyout();
      await invokeSerial('close_flyout', {});
      return undefined;
    case 'open_overlay':
      if (s.layout.variant !== 'solo') return 'the secondary row requires the solo layout; select solo before opening overlay';
      s.setOverlayOpen(true);
      return undefined;
    case 'close_overlay':
      s.setOverlayOpen(false);
      return undefined;
    case 'open_settings':
      await openSettings(command.group ?? 'bar');
      return undefined;
    case 'close_settings':
      await closeSettings();
      return undefined;
    default:
      return undefined;
  }
}

export async function handleUiCommand(command: UiCommand, role: WindowRole): Promise<void> {
  let error: string | undefined;
  try {
    error = await runUiAction(command);
  } catch (e) {
    reportFailure(e);
    sendReply({ id: command.id, error: 'ui-action-failed', targets: [...captureTargets().keys()] });
    return;
  }
  await paintWait();
  const targets = [...captureTargets().keys()];
  if (role === 'bar' && error === undefined) {
    const s = shellStore.getState();
    if (s.openFlyout !== null) targets.push('flyout');
    if (s.settingsOpen) targets.push('settings');
  }
  sendReply(error === undefined ? { id: command.id, targets } : { id: command.id, error, targets });
}

export function installCaptureHooks(role: WindowRole): Promise<Unlisten[]> {
  const self = currentLabel() ?? undefined;
  const hooks = [
    listen('bar-capture', (e) => void handleCapture(e.payload), self),
    listen('bar-capture-release', (e) => handleCaptureRelease(e.payload), self),
  ];
  // UI actions are the bar's to carry out; only the bar's grant holds their commands.
  if (role === 'bar') hooks.push(listen('bar-ui-command', (e) => void handleUiCommand(e.payload, role), self));
  return Promise.all(hooks);
}
