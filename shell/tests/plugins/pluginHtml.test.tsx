import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { initialShellState, shellStore } from '../../src/store';
import { PluginHtml, type PluginHtmlProps } from '../../src/plugins/PluginHtml';
import { PENDING_MS } from '../../src/plugins/rangeControls';
import { forgetPluginRefusals } from '../../src/plugins/diagnostics';
import { type FakeBridge, flush, install } from '../fakeBridge';
import { freshPluginBridge } from './pluginBridge';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: FakeBridge;
let container: HTMLElement;
let root: ReactRoot;
let tileClicks = 0;
beforeEach(() => {
  bridge = freshPluginBridge();
  shellStore.setState(initialShellState());
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
  tileClicks = 0;
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  install(null);
  vi.useRealTimers();
});

const base: PluginHtmlProps = { pluginId: 'clock', tileId: 'main', html: '', target: 'tile', tileKey: 'plugin:clock:main' };
function show(props: Partial<PluginHtmlProps>) {
  act(() =>
    root.render(
      <div onClick={() => tileClicks++}>
        <PluginHtml {...base} {...props} />
      </div>,
    ),
  );
}
const shadow = () => container.querySelector<HTMLElement>('[data-plugin-id]')!.shadowRoot!;
const kitRoot = () => shadow().querySelector('.pv-root')!;
const q = <T extends Element = HTMLElement>(s: string) => shadow().querySelector(s) as T;
const click = (el: Element) => act(() => void el.dispatchEvent(new MouseEvent('click', { bubbles: true, composed: true, cancelable: true })));
// jsdom has no PointerEvent; a mouse event carrying the id serves.
const pointer = (type: string, pointerId: number) =>
  Object.defineProperty(new MouseEvent(type, { bubbles: true, composed: true }), 'pointerId', { value: pointerId });
const actions = () => bridge.commands('plugin_action').map((c) => c.args);

describe('the host and its passes', () => {
  it('marks the host and the kit root with the scope', () => {
    show({ html: '<p>x</p>', memoryScope: 'hover', target: 'flyout', tileScale: 'l' });
    const host = container.querySelector('[data-plugin-id]')!;
    expect([host.getAttribute('data-plugin-tile'), host.getAttribute('data-tile-id'), host.getAttribute('data-tile-scale')]).toEqual(['main', 'plugin:clock:main', 'l']);
    expect(kitRoot().getAttribute('data-pv-scope')).toBe('clock/main/flyout/hover');
    expect(kitRoot().getAttribute('data-target')).toBe('flyout');
  });

  it('runs no pass for the same HTML and rebuilds on a change', () => {
    show({ html: '<details><summary>s</summary>d</details>' });
    q<HTMLDetailsElement>('details').open = true;
    const first = kitRoot();
    show({ html: '<details><summary>s</summary>d</details>', className: 'other' });
    expect(kitRoot()).toBe(first);
    expect(q<HTMLDetailsElement>('details').open).toBe(true);
    show({ html: '<details><summary>s</summary>e</details>' });
    expect(kitRoot()).not.toBe(first);
    expect(q<HTMLDetailsElement>('details').open).toBe(false);
  });

  it('logs a script once with the plugin id until a clean render', async () => {
    show({ html: '<b>a</b><script>x</script>' });
    show({ html: '<b>b</b><script>x</script>' });
    await flush();
    const warns = bridge.commands('ui_log').filter((c) => (c.args as { pluginId: string | null }).pluginId === 'clock');
    expect(warns).toHaveLength(1);
    expect(warns[0].args).toMatchObject({ level: 'warn', message: 'markup removed from "main" (tile): script' });
    expect(JSON.stringify(warns[0].args)).toContain('<script> is dropped and never runs. Compute in the plugin process and render the result.');
    expect(q('script')).toBeNull();
  });

  it('hands the flyout width on every pass and publishes the cover height', () => {
    const widths: string[] = [];
    show({ html: '<p>1</p>', target: 'flyout', onFlyoutWidth: (w) => widths.push(w) });
    show({ html: '<p>2</p>', target: 'flyout', onFlyoutWidth: (w) => widths.push(w) });
    expect(widths).toEqual(['21.25rem', '21.25rem']);
    show({ html: '<p>tile</p>', target: 'tile' });
    expect(shellStore.getState().coverHeights).toHaveProperty('plugin:clock:main');
    act(() => root.render(<div />));
    expect(shellStore.getState().coverHeights).not.toHaveProperty('plugin:clock:main');
  });
});

describe('clicks', () => {
  it('sends a button action without value and keeps the click from the tile', () => {
    show({ html: '<button data-action="refresh"><span>r</span></button>' });
    click(q('span'));
    expect(actions()).toEqual([{ pluginId: 'clock', tileId: 'main', action: 'refresh' }]);
    expect(tileClicks).toBe(0);
  });

  it('lets a label or input inside an action card send nothing; a span sends the card action', () => {
    show({ html: '<div data-action="card"><label>L</label><input data-field="city"><span>s</span></div>' });
    click(q('label'));
    click(q('input'));
    expect(actions()).toEqual([]);
    expect(tileClicks).toBe(0);
    q<HTMLInputElement>('input').value = 'Graz';
    click(q('span'));
    expect(actions()).toEqual([{ pluginId: 'clock', tileId: 'main', action: 'card', value: { city: 'Graz' } }]);
  });

  it('sends field values or the data-value, and the popup instance', () => {
    show({ html: '<input data-field="city"><input type="checkbox" data-field="metric" checked><div data-action="go">go</div><div data-action="v" data-value="7">v</div>', target: 'popup', popupInstanceId: 42 });
    q<HTMLInputElement>('input').value = 'Linz';
    click(q('[data-action="go"]'));
    click(q('[data-action="v"]'));
    expect(actions()).toEqual([
      { pluginId: 'clock', tileId: 'main', action: 'go', value: { city: 'Linz', metric: 'true' }, popupInstanceId: 42 },
      { pluginId: 'clock', tileId: 'main', action: 'v', value: '7', popupInstanceId: 42 },
    ]);
  });

  it('opens links through the host and never navigates', () => {
    show({ html: '<a href="https://example.test/x">x</a><p>plain</p>' });
    const event = new MouseEvent('click', { bubbles: true, composed: true, cancelable: true });
    act(() => void q('a').dispatchEvent(event));
    expect(event.defaultPrevented).toBe(true);
    expect(bridge.commands('open_url').map((c) => c.args)).toEqual([{ url: 'https://example.test/x' }]);
    click(q('p'));
    expect(tileClicks).toBe(1);
    const middle = new MouseEvent('auxclick', { bubbles: true, composed: true, cancelable: true, button: 1 });
    act(() => void q('a').dispatchEvent(middle));
    expect(middle.defaultPrevented).toBe(true);
  });
});

describe('fields across passes', () => {
  it('keeps typed text and focus with the caret at the end; markup defaults win', () => {
    show({ html: '<input data-field="q"><input type="checkbox" data-field="c"><textarea data-field="t"></textarea><input data-field="v" value="">' });
    const input = q<HTMLInputElement>('input');
    input.value = 'hello';
    q<HTMLInputElement>('[type="checkbox"]').checked = true;
    q<HTMLInputElement>('[data-field="v"]').value = 'typed';
    input.focus();
    show({ html: '<input data-field="q"><input type="checkbox" data-field="c"><textarea data-field="t"></textarea><input data-field="v" value=""><p>1</p>' });
    const again = q<HTMLInputElement>('input');
    expect(again).not.toBe(input);
    expect(again.value).toBe('hello');
    expect(shadow().activeElement).toBe(again);
    expect(again.selectionStart).toBe(5);
    expect(q<HTMLInputElement>('[type="checkbox"]').checked).toBe(true);
    expect(q<HTMLInputElement>('[data-field="v"]').value).toBe('');
    show({ html: '<input data-field="q"><input type="checkbox" data-field="c" checked><p>2</p>' });
    expect(q<HTMLInputElement>('[type="checkbox"]').checked).toBe(true);
  });
});

describe('range controls', () => {
  const slider = (value: number, extra = '') => `<input type="range" data-action="vol" min="0" max="100" value="${value}">${extra}`;
  it('freezes HTML during a drag, renders the newest once on release, and sends one action', async () => {
    show({ html: slider(10) });
    const range = q<HTMLInputElement>('input');
    act(() => void range.dispatchEvent(pointer('pointerdown', 3)));
    const frozen = kitRoot();
    for (const v of [20, 30, 40]) show({ html: slider(v, `<p>${v}</p>`) });
    expect(kitRoot()).toBe(frozen);
    range.value = '55';
    act(() => void range.dispatchEvent(new Event('change', { bubbles: true })));
    await act(async () => {
      window.dispatchEvent(pointer('pointerup', 3));
      await new Promise((r) => setTimeout(r, 5));
    });
    expect(kitRoot()).not.toBe(frozen);
    expect(q('p')!.textContent).toBe('40');
    // The plugin has not reflected 55 yet: the user's value stays.
    expect(q<HTMLInputElement>('input').value).toBe('55');
    expect(actions()).toEqual([{ pluginId: 'clock', tileId: 'main', action: 'vol', value: '55' }]);
  });

  it('returns to the markup value when the plugin never reflects it', () => {
    vi.useFakeTimers();
    show({ html: slider(10) });
    const range = q<HTMLInputElement>('input');
    range.value = '70';
    act(() => void range.dispatchEvent(new Event('change', { bubbles: true })));
    show({ html: slider(10, '<p>a</p>') });
    expect(q<HTMLInputElement>('input').value).toBe('70');
    act(() => void vi.advanceTimersByTime(PENDING_MS + 1));
    expect(q<HTMLInputElement>('input').value).toBe('10');
  });

  it('tells two sliders of one action apart by their order', () => {
    show({ html: slider(1) + slider(2) });
    const second = shadow().querySelectorAll('input')[1];
    second.value = '90';
    act(() => void second.dispatchEvent(new Event('change', { bubbles: true })));
    show({ html: slider(1) + slider(2) + '<p>x</p>' });
    expect([...shadow().querySelectorAll('input')].map((i) => i.value)).toEqual(['1', '90']);
  });

  it('holds during an arrow key and lifts the hold at once when the window loses focus', async () => {
    show({ html: slider(10) });
    const range = q<HTMLInputElement>('input');
    act(() => void range.dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowRight', bubbles: true, composed: true })));
    const frozen = kitRoot();
    show({ html: slider(11, '<p>k</p>') });
    expect(kitRoot()).toBe(frozen);
    await act(async () => {
      window.dispatchEvent(new KeyboardEvent('keyup', { key: 'ArrowRight' }));
      await new Promise((r) => setTimeout(r, 5));
    });
    expect(q('p')?.textContent).toBe('k');
    act(() => void q('input').dispatchEvent(pointer('pointerdown', 1)));
    show({ html: slider(12, '<p>b</p>') });
    expect(q('p')?.textContent).toBe('k');
    act(() => void window.dispatchEvent(new Event('blur')));
    expect(q('p')?.textContent).toBe('b');
  });

  it('keeps the hovered slider block across passes until the pointer leaves', () => {
    const block = (v: number, note: string) => `<div data-pv-range><input type="range" data-action="vol" value="${v}"><span class="bubble">${v}</span></div><p>${note}</p>`;
    show({ html: block(10, 'a') });
    const kept = q('[data-pv-range]');
    act(() => void q('input').dispatchEvent(new MouseEvent('pointerenter')));
    show({ html: block(20, 'b') });
    expect(q('[data-pv-range]')).toBe(kept);
    expect(q('p').textContent).toBe('b');
    act(() => void q('input').dispatchEvent(new MouseEvent('pointerleave')));
    show({ html: block(30, 'c') });
    expect(q('[data-pv-range]')).not.toBe(kept);
    expect(q('.bubble').textContent).toBe('30');
  });
});

describe('renderings too large for a frame', () => {
  it('keeps the last rendering that fit, warns once, and draws again once the size fits', async () => {
    show({ html: '<b class="first">ok</b>' });
    const huge = '<i></i>'.repeat(120_000);
    show({ html: huge, probeGeneration: 1 });
    show({ html: huge, probeGeneration: 2 });
    expect(q('.first')?.textContent).toBe('ok');
    expect(shadow().querySelectorAll('i').length).toBe(0);
    await flush();
    const warns = bridge.commands('ui_log').map((c) => c.args as { level: string; message: string; pluginId: string });
    expect(warns.filter((w) => w.message.startsWith('rendering of "main" (tile) refused'))).toEqual([
      {
        level: 'warn',
        pluginId: 'clock',
        message: 'rendering of "main" (tile) refused: 120000 elements, more than the 1500 one frame can draw; send less markup',
        fields: { tileId: 'main', target: 'tile', elements: 120000, limit: 1500 },
      },
    ]);
    show({ html: '<b class="second">fits</b>' });
    expect(q('.second')?.textContent).toBe('fits');
  });

  // The parser copies the formatting elements left open into every later block: a few hundred
  // tags build thousands of elements, and what is built is what a frame must draw.
  const reopened = (open: number, blocks: number) =>
    `<p>${Array.from({ length: open }, (_, i) => `<b class="c${i}">`).join('')}</p>` + '<p>x</p>'.repeat(blocks);
  const built = (html: string) => {
    const t = document.createElement('template');
    t.innerHTML = html;
    return t.content.querySelectorAll('*').length;
  };
  const refusals = () =>
    bridge.commands('ui_log').map((c) => (c.args as { message: string }).message).filter((m) => m.startsWith('rendering of "main"'));

  // jsdom builds these tens of thousands of elements slowly on a machine busy with other suites.
  it.each([
    { target: 'tile' as const, html: reopened(100, 150), limit: 1_500 },
    { target: 'popup' as const, html: reopened(100, 250), limit: 20_000 },
  ])('refuses a $target by the elements its markup builds, and says so on it in words', async ({ target, html, limit }) => {
    const elements = built(html);
    expect(elements).toBeGreaterThan(limit);
    expect(html.split('<').length).toBeLessThan(limit);
    show({ html, target, memoryScope: target === 'tile' ? undefined : '1' });
    expect(shadow().querySelectorAll('b').length).toBe(0);
    expect(q('[data-pv-refused]')?.textContent).toBe("Too large to show — see the plugin's log");
    await flush();
    expect(refusals()).toEqual([
      `rendering of "main" (${target}) refused: ${elements} elements, more than the ${limit} one frame can draw; send less markup`,
    ]);
  }, 30_000);

  // The same content sent again and again (here: passes of a new generation) is counted; other
  // content, or the plugin started again, is said at once.
  it('says a refusal once, then at most once a minute with the number refused since', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const huge = '<i></i>'.repeat(2_000);
    for (let i = 0; i < 30; i++) show({ html: huge, probeGeneration: i });
    await flush();
    const said = 'rendering of "main" (tile) refused: 2000 elements, more than the 1500 one frame can draw; send less markup';
    expect(refusals()).toEqual([said]);
    show({ html: `${huge}<u></u>`, probeGeneration: 30 });
    show({ html: huge, probeGeneration: 31 });
    await flush();
    expect(refusals()).toEqual([said, said.replace('2000', '2001'), said]);
    for (let i = 32; i < 46; i++) show({ html: huge, probeGeneration: i });
    vi.setSystemTime(Date.now() + 61_000);
    show({ html: huge, probeGeneration: 46 });
    await flush();
    expect(refusals().slice(3)).toEqual([
      'rendering of "main" (tile) still refused: 15 more renderings of up to 2000 elements, more than the 1500 one frame can draw',
    ]);
    show({ html: '<b class="fits">ok</b>' });
    expect(q('.fits')?.textContent).toBe('ok');
    show({ html: huge });
    await flush();
    expect(refusals()).toHaveLength(5);
  });

  it('says a refusal again once its plugin has started again', async () => {
    const huge = '<i></i>'.repeat(2_000);
    show({ html: huge, probeGeneration: 1 });
    show({ html: huge, probeGeneration: 2 });
    await flush();
    expect(refusals()).toHaveLength(1);
    forgetPluginRefusals('clock');
    show({ html: huge, probeGeneration: 3 });
    await flush();
    expect(refusals()).toHaveLength(2);
  });

  // Each is under the tags a surface may write, and is refused before anything of it is parsed.
  const attributes = (n: number) => `<span ${Array.from({ length: n }, (_, i) => `data-a${i}=1`).join(' ')}>x</span>`;
  it.each([
    { what: '60,000 attributes on one span', target: 'tile' as const, html: attributes(60_000),
      said: 'an element with 60000 attributes, more than the 100 one element may have' },
    { what: 'a span with 101 attributes', target: 'flyout' as const, html: attributes(101),
      said: 'an element with 101 attributes, more than the 100 one element may have' },
    { what: '751 elements of 4 attributes', target: 'tile' as const, html: '<i a=1 b=2 c=3 d=4></i>'.repeat(751),
      said: 'at least 3004 attributes, more than the 3000 one frame can draw' },
    { what: 'formatting left open in 700 blocks', target: 'tile' as const, html: reopened(700, 700),
      said: 'elements nested 513 deep, more than the 512 one frame can build' },
    { what: 'formatting left open in 3,000 blocks', target: 'flyout' as const, html: reopened(3_000, 3_000),
      said: 'elements nested 513 deep, more than the 512 one frame can build' },
    { what: '300 left open in 300 blocks', target: 'popup' as const, html: reopened(300, 300),
      said: '90601 elements, more than the 20000 one frame can draw' },
    { what: '300,000 characters', target: 'tile' as const, html: 'word '.repeat(60_000),
      said: '300000 characters, more than the 262144 one frame can draw' },
  ])('refuses $what on a $target before parsing it', async ({ target, html, said }) => {
    const parse = vi.spyOn(HTMLTemplateElement.prototype, 'innerHTML', 'set');
    show({ html, target, memoryScope: target === 'tile' ? undefined : '1' });
    expect(parse).not.toHaveBeenCalled();
    parse.mockRestore();
    expect(q('[data-pv-refused]')?.textContent).toBe("Too large to show — see the plugin's log");
    await flush();
    expect(refusals()).toEqual([`rendering of "main" (${target}) refused: ${said}; send less markup`]);
  });

  // A tile's pass holds the whole bar's frame: it is refused far below what a flyout may draw.
  it.each([
    { target: 'tile' as const, count: 1_500, drawn: true },
    { target: 'tile' as const, count: 1_501, drawn: false },
    { target: 'flyout' as const, count: 2_000, drawn: true },
    { target: 'flyout' as const, count: 20_001, drawn: false },
  ])('$target with $count elements drawn: $drawn', ({ target, count, drawn }) => {
    show({ html: '<i></i>'.repeat(count), target, memoryScope: target === 'tile' ? undefined : 'flyout' });
    expect(shadow().querySelectorAll('i').length).toBe(drawn ? count : 0);
  });
});
