// Clicks, links and form submissions in plugin content turned into plugin actions; the window
// itself never navigates.
import type { ArgsOf } from '../ipc/contract';
import { invokeCommand, reportFailure } from '../ipc/wrappers';
import { collectFieldValues } from './fields';
import { attr, queryAll, queryOne } from './domSafe';
import { kitInteractiveSelector } from './kit';

export type ActionValue = string | Record<string, string>;

export function sendPluginAction(
  pluginId: string,
  tileId: string,
  action: string,
  value?: ActionValue | null,
  popupInstanceId?: number | string | null,
): void {
  const args: ArgsOf<'plugin_action'> = { pluginId, tileId, action };
  if (value !== undefined && value !== null) args.value = value;
  if (popupInstanceId !== undefined && popupInstanceId !== null) args.popupInstanceId = popupInstanceId;
  let call: Promise<unknown>;
  try {
    call = invokeCommand('plugin_action', args);
  } catch (e) {
    reportFailure(e);
    return;
  }
  call.catch(reportFailure);
}

export function openUrl(url: string): void {
  try {
    invokeCommand('open_url', { url }).catch(reportFailure);
  } catch (e) {
    reportFailure(e);
  }
}

const isHtmlElement = (n: EventTarget): n is HTMLElement => n instanceof HTMLElement;
const INTERACTIVE_TAGS = new Set(['summary', 'select', 'option', 'textarea', 'label', 'input']);

export function isInteractiveTarget(el: Element): boolean {
  return (
    el.hasAttribute('popovertarget') ||
    el.hasAttribute('commandfor') ||
    INTERACTIVE_TAGS.has(el.localName) ||
    el.matches(kitInteractiveSelector)
  );
}

export const isActionableRange = (el: Element): el is HTMLInputElement =>
  el.localName === 'input' && (el as HTMLInputElement).type === 'range' && el.hasAttribute('data-action');

/** The path's nodes inside the host, innermost first. */
function inside(event: Event, host: Element): EventTarget[] {
  const path = event.composedPath();
  const end = path.indexOf(host);
  return end < 0 ? [] : path.slice(0, end);
}

function actionValue(el: Element, root: ShadowRoot): ActionValue | null {
  const given = el.getAttribute('data-value');
  return given !== null ? given : collectFieldValues(root);
}

export interface ActionTarget {
  pluginId: string;
  tileId: string;
  popupInstanceId?: number | string | null;
}

export function routeClick(event: MouseEvent, host: Element, root: ShadowRoot, to: ActionTarget): void {
  const path = inside(event, host);
  for (const node of path) if (node instanceof HTMLAnchorElement) event.preventDefault();
  let actionEl: HTMLElement | null = null;
  for (const node of path) {
    if (!isHtmlElement(node)) continue;
    if (node.hasAttribute('data-action')) {
      actionEl = node;
      break;
    }
    if (isInteractiveTarget(node)) break;
  }
  if (actionEl) {
    event.stopPropagation();
    if (isActionableRange(actionEl)) return;
    const submitButton = actionEl instanceof HTMLButtonElement && actionEl.type === 'submit' && actionEl.form !== null;
    if (submitButton) return;
    sendPluginAction(to.pluginId, to.tileId, actionEl.getAttribute('data-action') ?? '', actionValue(actionEl, root), to.popupInstanceId);
    return;
  }
  for (const node of path) {
    if (!isHtmlElement(node)) continue;
    if (isInteractiveTarget(node)) {
      event.stopPropagation();
      return;
    }
    if (node.localName === 'a' && node.hasAttribute('href')) {
      event.stopPropagation();
      openUrl(node.getAttribute('href') ?? '');
      return;
    }
  }
}

export function blockMiddleClick(event: MouseEvent, host: Element): void {
  if (inside(event, host).some((n) => n instanceof HTMLAnchorElement)) event.preventDefault();
}

function submitActionOf(form: HTMLFormElement, submitter: HTMLElement | null): HTMLElement | null {
  if (submitter) return submitter;
  // The form's own properties may be shadowed by its named controls.
  for (const button of queryAll(form, 'button[data-action]')) {
    const type = (attr(button, 'type') ?? '').toLowerCase();
    if (type !== 'button' && type !== 'reset') return button as HTMLElement;
  }
  return queryOne(form, 'input[type="submit"][data-action]') as HTMLElement | null;
}

export function handleSubmit(event: SubmitEvent, root: ShadowRoot, to: ActionTarget): void {
  event.preventDefault();
  event.stopPropagation();
  const form = event.composedPath()[0];
  if (!(form instanceof HTMLFormElement)) return;
  const el = submitActionOf(form, event.submitter ?? null);
  if (!el || !el.hasAttribute('data-action')) return;
  sendPluginAction(to.pluginId, to.tileId, el.getAttribute('data-action') ?? '', actionValue(el, root), to.popupInstanceId);
}
