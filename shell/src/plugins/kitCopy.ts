// The copy buttons: `data-pv-copy-text` copies its literal text, `data-pv-copy` the element its
// selector names in the button's own root.
import { uiLog } from '../ipc/wrappers';
import { announce, kitText, onKitEvent } from './kit';

const COPIED_MS = 1500;
const timers = new WeakMap<Element, ReturnType<typeof setTimeout>>();

function copyText(button: Element): string | null {
  const literal = button.getAttribute('data-pv-copy-text');
  if (literal !== null) return literal;
  const selector = (button.getAttribute('data-pv-copy') ?? '').trim();
  if (selector === '') {
    uiLog('warn', 'data-pv-copy has no selector and no data-pv-copy-text');
    return null;
  }
  let source: Element | null;
  try {
    source = (button.getRootNode() as ParentNode).querySelector(selector);
  } catch {
    uiLog('warn', 'data-pv-copy selector is not valid CSS', { fields: { selector } });
    return null;
  }
  if (!source) {
    uiLog('warn', 'data-pv-copy selector matches nothing in this tile', { fields: { selector } });
    return null;
  }
  if (source instanceof HTMLInputElement || source instanceof HTMLTextAreaElement) return source.value;
  return (source.textContent ?? '').trim();
}

function legacyCopy(text: string): boolean {
  const area = document.createElement('textarea');
  area.value = text;
  area.setAttribute('style', 'position:fixed;top:0;left:0;width:1px;height:1px;opacity:0;');
  document.body.append(area);
  try {
    area.select();
    return document.execCommand('copy');
  } catch {
    return false;
  } finally {
    area.remove();
  }
}

function copied(button: Element): void {
  button.classList.add('is-copied');
  clearTimeout(timers.get(button));
  timers.set(button, setTimeout(() => button.classList.remove('is-copied'), COPIED_MS));
  announce(kitText('kit.copied'));
}

export function copyFromButton(button: Element): void {
  const text = copyText(button);
  if (text === null) return;
  const clipboard = typeof navigator !== 'undefined' ? navigator.clipboard : undefined;
  if (!clipboard || typeof clipboard.writeText !== 'function') {
    if (legacyCopy(text)) copied(button);
    else {
      uiLog('warn', 'clipboard write failed and no Clipboard API is available');
      announce(kitText('kit.copyFailed'));
    }
    return;
  }
  clipboard.writeText(text).then(
    () => copied(button),
    (error: unknown) => {
      if (legacyCopy(text)) {
        uiLog('info', 'clipboard: the async API was refused, execCommand worked', { fields: { error: String(error) } });
        copied(button);
      } else {
        uiLog('warn', 'clipboard write was refused by the webview', { fields: { error: String(error) } });
        announce(kitText('kit.copyFailed'));
      }
    },
  );
}

onKitEvent('click', '[data-pv-copy], [data-pv-copy-text]', (button) => copyFromButton(button), 'copy');
