// The bar's arrangement as the bar view draws it: the rows and zones of each variant and edge, the
// divider of a split bar and its drag, which writes the ratio and puts it back when the write is
// refused, the solo bar's other zone slid out and back, and rows as tall as their tiles ask.
import { afterEach, describe, expect, it } from 'vitest';
import { act } from 'react';
import { BarView } from '../src/views/BarView';
import { ratioAt } from '../src/views/BarRows';
import { barArrangement } from '../src/appearance/arrangement';
import { miniatureLayout } from '../src/settings/miniature';
import { initialShellState, shellStore } from '../src/store';
import { tileRegistry } from '../src/plugins/tileRegistry';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { FakeBridge, flush, install } from './fakeBridge';
import { mountPerTest } from './reactRoot';

let bridge: FakeBridge;
const view = mountPerTest({
  setUp() {
    shellStore.setState(initialShellState());
    tileRegistry.clear();
    bridge = new FakeBridge('bar');
    install(bridge);
    configureWrappersForTests({ now: () => 0 });
  },
});
afterEach(() => install(null));

const setLayout = (fields: Record<string, unknown>) => shellStore.getState().setLayout({ ...shellStore.getState().layout, ...fields });
const rows = () =>
  [...view.container.querySelectorAll('.pv-bar')].map((row) => ({
    row: row.getAttribute('data-bar-row'),
    zones: [...row.querySelectorAll('[data-zone]')].map((z) => z.getAttribute('data-zone')),
    gear: row.querySelector('[data-testid="settings-button"]') !== null,
  }));

describe('the bar arrangement', () => {
  const cases: Array<[string, Record<string, unknown>, boolean, Array<{ row: string; zones: string[]; gear: boolean }>]> = [
    ['split: both zones in one row, shortcuts first', { variant: 'split', primaryZone: 'plugins' }, false,
      [{ row: 'main', zones: ['shortcuts', 'plugins'], gear: true }]],
    ['rows at the bottom: the primary zone against the edge, the gear on the lower row', { variant: 'rows' }, false,
      [{ row: 'second', zones: ['shortcuts'], gear: false }, { row: 'main', zones: ['plugins'], gear: true }]],
    ['rows at the top: the primary zone on top, the gear below', { variant: 'rows', position: 'top', primaryZone: 'shortcuts' }, false,
      [{ row: 'main', zones: ['shortcuts'], gear: false }, { row: 'second', zones: ['plugins'], gear: true }]],
    ['solo shows the primary zone alone', { variant: 'solo', primaryZone: 'shortcuts' }, false,
      [{ row: 'main', zones: ['shortcuts'], gear: true }]],
    ['solo with its other zone slid out, beyond the main row', { variant: 'solo' }, true,
      [{ row: 'second', zones: ['shortcuts'], gear: false }, { row: 'main', zones: ['plugins'], gear: true }]],
    ['a split bar has no secondary row to open', { variant: 'split' }, true,
      [{ row: 'main', zones: ['shortcuts', 'plugins'], gear: true }]],
  ];
  it.each(cases)('%s', async (_name, layout, overlayOpen, expected) => {
    setLayout(layout);
    shellStore.getState().setOverlayOpen(overlayOpen);
    await act(async () => view.root.render(<BarView />));
    expect(rows()).toEqual(expected);
    // The miniature draws the same rows, closed.
    const closed = barArrangement(shellStore.getState().layout).rows.map((r) => r.zones);
    expect(miniatureLayout(shellStore.getState().layout as unknown as Record<string, unknown>).bars).toEqual(closed);
  });

  it('divides a split bar at the clamped ratio, and the width limit only for a full-width bar', async () => {
    setLayout({ variant: 'split', dividerRatio: 0.95, width: 'full', maxWidth: 150 });
    await act(async () => view.root.render(<BarView />));
    const row = view.container.querySelector<HTMLElement>('.pv-bar')!;
    expect(row.style.gridTemplateColumns).toBe('minmax(0, 850fr) auto minmax(0, 150fr) auto');
    expect(view.container.querySelector<HTMLElement>('[data-bar-dock]')!.style.getPropertyValue('--pv-bar-max-width')).toBe('400px');
    await act(async () => setLayout({ width: 'auto' }));
    expect(view.container.querySelector<HTMLElement>('[data-bar-dock]')!.style.getPropertyValue('--pv-bar-max-width')).toBe('');
  });

  it.each([
    ['a written ratio stays', null, 0.3],
    ['a refused write puts the old ratio back', 'config is read-only', 0.5],
  ])('dragging the divider: %s', async (_name, refusal, kept) => {
    bridge.answers.update_config = () => {
      if (refusal) throw new Error(refusal);
      return null;
    };
    setLayout({ variant: 'split', dividerRatio: 0.5 });
    await act(async () => view.root.render(<BarView />));
    const handle = view.container.querySelector<HTMLElement>('[data-zone-divider]')!;
    const [first, second] = [...view.container.querySelectorAll<HTMLElement>('[data-zone]')];
    const rect = (left: number, width: number) => ({ left, right: left + width, width, top: 0, bottom: 40, height: 40, x: left, y: 0, toJSON: () => ({}) }) as DOMRect;
    first.getBoundingClientRect = () => rect(0, 496);
    handle.getBoundingClientRect = () => rect(496, 8);
    second.getBoundingClientRect = () => rect(504, 496);
    // The test DOM has no pointer events; the handlers read only what a mouse event carries.
    await act(async () => {
      handle.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true, button: 0, clientX: 500 }));
      handle.dispatchEvent(new MouseEvent('pointermove', { bubbles: true, clientX: 100 }));
    });
    expect(shellStore.getState().layout.dividerRatio).toBe(0.15);  // clamped while dragging
    // The press focused it: the arrow keys reach it, and the window asks for the keyboard.
    expect(document.activeElement).toBe(handle);
    await act(async () => {
      handle.dispatchEvent(new MouseEvent('pointermove', { bubbles: true, clientX: 4 + 0.3 * 992 }));
      handle.dispatchEvent(new MouseEvent('pointerup', { bubbles: true, clientX: 4 + 0.3 * 992 }));
      await flush();
    });
    expect(bridge.commands('update_config').map((c) => c.args)).toEqual([{ path: 'layout.dividerRatio', value: 0.3 }]);
    expect(shellStore.getState().layout.dividerRatio).toBeCloseTo(kept);
  });

  it('moves the divider by the arrow keys and lets go of the keyboard at Escape', async () => {
    setLayout({ variant: 'split', dividerRatio: 0.5 });
    await act(async () => view.root.render(<BarView />));
    const handle = view.container.querySelector<HTMLElement>('[data-zone-divider]')!;
    handle.focus();
    await act(async () => {
      handle.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'ArrowRight' }));
      await flush();
    });
    expect(shellStore.getState().layout.dividerRatio).toBe(0.55);
    handle.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'Escape' }));
    expect(document.activeElement).not.toBe(handle);
  });

  it('maps the pointer to the first zone\u2019s share of the zones, clamped', () => {
    const r = (left: number, width: number) => ({ left, right: left + width, width }) as DOMRect;
    expect(ratioAt(504, r(0, 500), r(508, 500), r(500, 8))).toBeCloseTo(0.5);
    expect(ratioAt(2000, r(0, 500), r(508, 500), r(500, 8))).toBe(0.85);
    expect(ratioAt(337, r(0, 500), r(508, 500), r(500, 8))).toBe(0.333);  // saved in thousandths
    expect(ratioAt(10, r(0, 0), r(0, 0), r(0, 8))).toBe(0.5);
  });

  it('slides the solo bar\u2019s other zone out from its toggle and back; it is the overlay target', async () => {
    setLayout({ variant: 'solo', primaryZone: 'plugins' });
    await act(async () => view.root.render(<BarView />));
    const toggle = view.container.querySelector<HTMLButtonElement>('[data-overlay-toggle]')!;
    expect(toggle.getAttribute('aria-label')).toBe('Show shortcuts');
    await act(async () => toggle.click());
    expect(shellStore.getState().overlayOpen).toBe(true);
    expect(view.container.querySelector('[data-capture="overlay"] [data-zone="shortcuts"]')).not.toBeNull();
    await act(async () => toggle.click());
    expect(view.container.querySelector('[data-capture="overlay"]')).toBeNull();
  });

  it('grows a row to its tiles\u2019 published content height', async () => {
    tileRegistry.register({ id: 'plugin:p:t', pluginId: 'p', tile: { id: 't', name: 'T' }, meta: { name: 'T' } });
    await act(async () => view.root.render(<BarView />));
    const row = () => view.container.querySelector<HTMLElement>('.pv-bar')!.style.getPropertyValue('--pv-bar-row-height');
    expect(row()).toBe('');
    await act(async () => shellStore.getState().setCoverHeight('plugin:p:t', 61.2));
    expect(row()).toBe('clamp(var(--pv-bar-height), calc(62px + 2 * var(--pv-bar-pad-y) + 2 * var(--pv-tile-pad-y) + 2 * var(--pv-border-width) + 2 * var(--pv-bar-border-width)), calc(2 * var(--pv-bar-height)))');
    await act(async () => shellStore.getState().setCoverHeight('plugin:p:t', null));
    expect(row()).toBe('');
  });

  it('grows a row to its shortcuts\u2019 icons, magnified up to its bound and whole at rest', async () => {
    const shortcuts = shellStore.getState().shortcuts;
    shellStore.getState().setShortcuts({ ...shortcuts, iconSize: 64, pinned: [{ id: 'a', label: 'A' }] } as typeof shortcuts);
    await act(async () => view.root.render(<BarView />));
    const row = view.container.querySelector<HTMLElement>('.pv-bar')!.style.getPropertyValue('--pv-bar-row-height');
    // 64 px and the button's 4 at rest; 80 and 4 magnified at the store's scale, 1.25.
    expect(row).toBe('max(calc(4.25rem + 2 * var(--pv-bar-pad-y) + 2 * var(--pv-bar-border-width)), clamp(var(--pv-bar-height), calc(5.25rem + 2 * var(--pv-bar-pad-y) + 2 * var(--pv-bar-border-width)), calc(2 * var(--pv-bar-height))))');
  });
});
