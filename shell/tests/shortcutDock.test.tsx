// The bar's pinned shortcuts: the resolved icon from a data URL only, the label where the
// configuration places it, a separator as a divider, and a click that launches the pin and says
// so on screen when it fails. The Shortcuts page draws the same icons and pins files and folders.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act } from 'react';
import { ShortcutDock } from '../src/views/ShortcutDock';
import { ShortcutsPage } from '../src/settings/pages/ShortcutsPage';
import { resetWriterForTests } from '../src/settings/writer';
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

describe('a failed launch', () => {
  it('is said on screen with a notice, from the bar and from its menu', async () => {
    bridge.answers.launch_shortcut = () => Promise.reject(new Error('"Top" runs in a terminal, and no terminal program is installed'));
    const errors = console.error;
    console.error = () => {};
    try {
      await show('hidden');
      await act(async () => {
        button('sc-1').click();
        await flush();
      });
      const { runMenuCommand } = await import('../src/views/contextMenu');
      await runMenuCommand({ type: 'launch-shortcut', id: 'sc-2' });
    } finally {
      console.error = errors;
    }
    expect(bridge.commands('show_notice').map((c) => c.args.key)).toEqual(['shortcuts.launchFailed', 'shortcuts.launchFailed']);
  });
});

describe('the shortcuts page', () => {
  const pageButton = (text: string) => [...view.container.querySelectorAll('button')].find((b) => b.textContent === text) as HTMLButtonElement;
  const settle = async () => {
    for (let i = 0; i < 4; i++) await act(flush);
  };
  async function page() {
    resetWriterForTests();
    bridge.answers.list_apps = () => [];
    shellStore.getState().setShortcuts({ ...shortcuts('hidden'), entries: [{ id: 'sc-1', desktopId: 'notes.desktop' }, { id: 'sc-sep', separator: true }, { id: 'sc-2', url: 'https://example.invalid/' }] });
    await act(async () => view.root.render(<ShortcutsPage />));
    await settle();
  }

  it('draws the icons the bar draws: the inlined image, else the letter, never a page address', async () => {
    await page();
    const rows = [...view.container.querySelectorAll('.settings-shortcut-list')[0].querySelectorAll('li')];
    expect(rows[0].querySelector('img')?.getAttribute('src')).toBe('data:image/png;base64,Tk9URVM=');
    expect(rows[2].querySelector('img')).toBeNull();
    expect(rows[2].querySelector('.settings-item-badge')?.textContent).toBe('W');
    expect(view.container.querySelector('img[src^="http"]')).toBeNull();
  });

  it('pins a file or a folder chosen in the file dialog, nothing after a cancel, and says when it fails', async () => {
    const chosen: Record<string, string | null> = { shortcutFile: '/home/u/notes.txt', shortcutFolder: '/home/u/Projects' };
    bridge.answers.choose_settings_file = (a) => chosen[a.purpose as string];
    bridge.answers.pin_shortcut = (a) => (a.path === '/gone' ? Promise.reject(new Error('shortcut path /gone must be an existing absolute file or folder')) : null);
    await page();
    await act(async () => pageButton('Choose file…').click());
    await settle();
    await act(async () => pageButton('Choose folder…').click());
    await settle();
    chosen.shortcutFile = null;
    await act(async () => pageButton('Choose file…').click());
    await settle();
    expect(bridge.commands('choose_settings_file').map((c) => c.args.purpose)).toEqual(['shortcutFile', 'shortcutFolder', 'shortcutFile']);
    expect(bridge.commands('pin_shortcut').map((c) => c.args)).toEqual([{ path: '/home/u/notes.txt' }, { path: '/home/u/Projects' }]);
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
    chosen.shortcutFolder = '/gone';
    const errors = console.error;
    console.error = () => {};
    try {
      await act(async () => pageButton('Choose folder…').click());
      await settle();
    } finally {
      console.error = errors;
    }
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('Could not pin this item. Choose an existing file or folder.');
  });
});
