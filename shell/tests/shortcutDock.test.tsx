// The bar's pinned shortcuts: the resolved icon from a data URL only, the label where the
// configuration places it, a separator as a divider, and a click that launches the pin.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act } from 'react';
import { ShortcutDock } from '../src/views/ShortcutDock';
import { initialShellState, shellStore } from '../src/store';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import type { ShortcutView } from '../src/ipc/payloads';
import { FakeBridge, flush, install } from './fakeBridge';
import { mountPerTest } from './reactRoot';

let bridge: FakeBridge;
const view = mountPerTest({
  setUp() {
    shellStore.setState(initialShellState());
    bridge = new FakeBridge('bar');
    install(bridge);
    configureWrappersForTests({ now: () => 0 });
  },
});
afterEach(() => install(null));

const shortcuts = (labels: string): ShortcutView => ({
  labels, iconSize: 24, labelSize: 12, entries: [],
  pinned: [
    { id: 'sc-1', label: 'Notes', icons: ['https://example.invalid/favicon.ico', 'data:image/png;base64,Tk9URVM='], desktopId: 'notes.desktop' },
    { id: 'sc-sep', label: '', icons: [], separator: true },
    { id: 'sc-2', label: 'web', icons: ['https://example.invalid/apple-touch-icon.png'] },
  ],
});

async function show(labels: string) {
  shellStore.getState().setShortcuts(shortcuts(labels));
  await act(async () => view.root.render(<ShortcutDock />));
}
const button = (id: string) => view.container.querySelector<HTMLElement>(`[data-shortcut-id="${id}"]`)!;

describe('the shortcut dock', () => {
  beforeEach(() => {
    bridge.answers.launch_shortcut = () => null;
  });

  it('draws data URL icons only, an initial otherwise, and a divider for a separator', async () => {
    await show('hidden');
    expect(button('sc-1').querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,Tk9URVM=');
    expect(button('sc-2').querySelector('img')).toBeNull();
    expect(button('sc-2').textContent).toBe('W');
    expect(button('sc-sep').getAttribute('role')).toBe('separator');
    expect(view.container.querySelector('img[src^="https:"]')).toBeNull();
  });

  it.each([
    ['hidden', null, 'Notes'],
    ['right', 'Notes', undefined],
    ['below', 'Notes', undefined],
  ])('labels %s: visible label %s, tooltip %s', async (labels, visible, tooltip) => {
    await show(labels);
    expect(button('sc-1').querySelector('.pv-shortcut-label')?.textContent ?? null).toBe(visible);
    expect(button('sc-1').getAttribute('data-pv-tooltip') ?? undefined).toBe(tooltip);
    expect(button('sc-1').getAttribute('aria-label')).toBe('Notes');
  });

  it('launches the clicked pin by its id', async () => {
    await show('hidden');
    await act(async () => {
      button('sc-1').click();
      await flush();
    });
    expect(bridge.calls.filter((c) => c.command === 'launch_shortcut').map((c) => c.args)).toEqual([{ id: 'sc-1' }]);
  });
});
