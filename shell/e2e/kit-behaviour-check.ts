// The kit behaviours' key measures taken inside the page, through PluginHtml, so that Chromium
// and WebKitGTK (driven by `plivor-dev web-shot`) read them the same way: table sorting, text
// clocks, one-time-code paste and tag splitting. The node side compares them with
// kit-behaviour-expect.mjs.
import type { PluginHtmlProps } from '../src/plugins';

type Render = (id: string, props: PluginHtmlProps) => boolean;
type Shadow = (id: string) => ShadowRoot;

export const CLOCK_ZONES = ['Asia/Kolkata', 'America/Sao_Paulo', 'Etc/UTC'];

export const BEHAVIOUR_HTML = `
  <table id="prices"><thead><tr><th data-pv-sort>Item</th><th data-pv-sort="number">Price</th></tr></thead>
  <tbody><tr><td>item10</td><td>$1,250.00</td></tr><tr><td>Item1</td><td>n/a</td></tr><tr><td>item2</td><td>$80.00</td></tr></tbody></table>
  ${CLOCK_ZONES.map((z) => `<span class="offset" data-clock-text="${z}" data-clock-format="offset"></span>`).join('')}
  ${CLOCK_ZONES.map((z) => `<span class="week" data-clock-text="${z}" data-clock-format="week"></span>`).join('')}
  <div data-pv-otp>${Array.from({ length: 6 }, (_, i) => `<input aria-label="Digit ${i + 1}" maxlength="1">`).join('')}</div>
  <div data-pv-taginput="tags"><input class="pv-taginput__input" aria-label="Tags"></div>`;

function paste(target: HTMLElement, text: string): void {
  let event: Event;
  try {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    event = new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true, composed: true });
  } catch {
    event = new Event('paste', { bubbles: true, cancelable: true, composed: true });
  }
  if (!(event as ClipboardEvent).clipboardData?.getData('text')) {
    Object.defineProperty(event, 'clipboardData', { value: { getData: () => text } });
  }
  target.dispatchEvent(event);
}

export async function kitBehaviourCheck(render: Render, shadow: Shadow) {
  render('kit-behaviours', { pluginId: 'kit', tileId: 'main', target: 'flyout', html: BEHAVIOUR_HTML });
  const root = shadow('kit-behaviours');
  const column = (i: number) => Array.from(root.querySelectorAll('tbody tr')).map((r) => r.children[i].textContent);
  const [item, price] = Array.from(root.querySelectorAll<HTMLElement>('th'));
  price.click();
  const priceUp = { order: column(1), sort: price.getAttribute('aria-sort') };
  price.click();
  const priceDown = { order: column(1), sort: price.getAttribute('aria-sort') };
  item.click();
  const items = { order: column(0), sort: item.getAttribute('aria-sort'), priceSort: price.getAttribute('aria-sort') };

  const slots = Array.from(root.querySelectorAll<HTMLInputElement>('[data-pv-otp] input'));
  slots[0].focus();
  paste(slots[0], '12 34 56');
  const code = { values: slots.map((s) => s.value), focused: slots.indexOf(root.activeElement as HTMLInputElement) };

  const tagInput = root.querySelector<HTMLInputElement>('.pv-taginput__input')!;
  tagInput.value = 'a,b, c';
  tagInput.dispatchEvent(new Event('input', { bubbles: true, composed: true }));
  const tags = {
    chips: Array.from(root.querySelectorAll('.pv-chip')).map((c) => c.firstChild?.textContent ?? ''),
    rest: tagInput.value,
    hidden: root.querySelector<HTMLInputElement>('input[type="hidden"]')?.value ?? null,
  };

  const texts = (selector: string) => Array.from(root.querySelectorAll(selector)).map((el) => el.textContent);
  return { priceUp, priceDown, items, code, tags, offsets: texts('.offset'), weeks: texts('.week'), zones: CLOCK_ZONES };
}
