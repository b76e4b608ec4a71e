import { beforeEach, describe, expect, it } from 'vitest';
import { isEditable, menuForPath, onContextMenu } from '../src/views/contextMenu';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { FakeBridge, flush, install } from './fakeBridge';
import { parsePluginMenu, pluginTileMenu, splitTileKey, type MenuAction } from '../src/views/menuEntries';
import { placeMenu } from '../src/views/OverlayMenu';
import { initialShellState, shellStore } from '../src/store';

const parse = (v: unknown) => parsePluginMenu(typeof v === 'string' ? v : JSON.stringify(v), 'clock', 'main');
const labels = (v: unknown) => parse(v).map((e) => ('label' in e ? e.label : '—'));

describe('a plugin\'s own menu entries', () => {
  it.each([
    ['not JSON', '[{', []],
    ['not an array', { label: 'A', action: 'a' }, []],
    ['separators only', [{ separator: true }, { separator: true }], []],
    ['no label', [{ action: 'a' }, { label: '  ', action: 'a' }], []],
    ['an action of 0 or 65 characters', [{ label: 'A', action: '' }, { label: 'B', action: 'x'.repeat(65) }, { label: 'C', action: 'x'.repeat(64) }], ['C']],
    ['a value that is no string or too long', [{ label: 'A', action: 'a', value: 1 }, { label: 'B', action: 'b', value: 'v'.repeat(513) }, { label: 'C', action: 'c', value: null }], ['C']],
    ['separators at the ends and doubled', [{ separator: true }, { label: 'A', action: 'a' }, { separator: true }, { separator: true }, { label: 'B', action: 'b' }, { separator: true }], ['A', '—', 'B']],
  ])('drops %s', (_name, input, expected) => {
    expect(labels(input)).toEqual(expected);
  });

  it('trims labels, cuts long ones to 63 characters and an ellipsis, and counts characters rather than bytes', () => {
    const long = 'é'.repeat(70);
    const [a, b, c] = parse([{ label: '  Snooze  ', action: 'snooze', value: '5' }, { label: long, action: 'x' }, { label: 'é'.repeat(64), action: 'y' }]) as MenuAction[];
    expect(a).toMatchObject({ label: 'Snooze', command: { type: 'plugin-action', pluginId: 'clock', tileId: 'main', action: 'snooze', value: '5' } });
    expect(b.label).toBe(`${'é'.repeat(63)}…`);
    expect(c.label).toBe('é'.repeat(64));
  });

  it('uses the first 12 elements, 12 inside a submenu too, and never a command kind from the plugin', () => {
    const many = Array.from({ length: 15 }, (_, i) => ({ label: `E${i}`, action: `a${i}` }));
    expect(parse(many)).toHaveLength(12);
    const sub = parse([{ label: 'More', items: many }])[0] as { items: MenuAction[] };
    expect(sub.items).toHaveLength(12);
    const forged = parse([{ label: 'Delete all', action: 'x', command: { type: 'remove-plugin', id: 'other' }, type: 'remove-plugin' }])[0] as MenuAction;
    expect(forged.command).toEqual({ type: 'plugin-action', pluginId: 'clock', tileId: 'main', action: 'x' });
  });

  it('refuses a text over 4096 characters', () => {
    const text = JSON.stringify([{ label: 'A', action: 'a', value: 'v'.repeat(300) }]).padEnd(4097, ' ');
    expect(parsePluginMenu(text, 'p', 't')).toEqual([]);
    expect(parsePluginMenu(text.trimEnd(), 'p', 't')).toHaveLength(1);
  });
});

describe('the menus the windows build', () => {
  beforeEach(() => shellStore.setState(initialShellState()));

  it('split a tile key at the first colon after the prefix', () => {
    expect(splitTileKey('plugin:net:wifi:2')).toEqual({ pluginId: 'net', tileId: 'wifi:2' });
    expect(splitTileKey('Plugin:a:b')).toBeNull();
    expect(splitTileKey('plugin:a')).toBeNull();
  });

  it('put a plugin\'s entries before the tile\'s own set', () => {
    const ids = pluginTileMenu('plugin:clock:main', JSON.stringify([{ label: 'Alarm', action: 'alarm' }])).map((e) => e.id);
    expect(ids).toEqual(['plugin-0', 'plugin-sep', 'tile-hide', 'tile-sep-1', 'plugin-deactivate', 'plugin-delete', 'tile-sep-2', 'plugin-settings']);
    expect(pluginTileMenu('plugin:clock:main', null)[0].id).toBe('tile-hide');
  });

  it('take the nearest of plugin tile, shortcut and bar root along the click\'s path', () => {
    document.body.innerHTML = `<div data-bar-root><span data-shortcut-id="s1"><i id="icon"></i></span><span id="sep" data-shortcut-id="s2"></span>
      <span data-tile-id="plugin:clock:main"><div data-plugin-id="clock" data-plugin-tile="main"><b id="inner" data-context-items='[{"label":"Alarm","action":"alarm"}]'></b></div></span><p id="free"></p></div>`;
    shellStore.setState({ shortcuts: { ...shellStore.getState().shortcuts, pinned: [{ id: 's1', label: 'Files', icons: [] }, { id: 's2', label: '', icons: [], separator: true }] } });
    const path = (id: string) => {
      const out: EventTarget[] = [];
      for (let n: Element | null = document.getElementById(id); n; n = n.parentElement) out.push(n);
      return out;
    };
    expect(menuForPath(path('icon')).map((e) => e.id)).toEqual(['shortcut-launch', 'shortcut-sep', 'shortcut-remove']);
    expect(menuForPath(path('sep')).map((e) => e.id)).toEqual(['separator-remove']);
    expect(menuForPath(path('inner'))[0]).toMatchObject({ label: 'Alarm', command: { type: 'plugin-action', pluginId: 'clock', action: 'alarm' } });
    expect(menuForPath(path('free')).map((e) => e.id)).toEqual(['bar-settings']);
    expect(menuForPath([document.body])).toEqual([]);
  });

  it('leave the browser\'s menu to editable fields', () => {
    document.body.innerHTML = '<input id="i"><textarea id="t"></textarea><div id="d"></div><div contenteditable><b id="e"></b></div>';
    expect(['i', 't', 'd', 'e'].map((id) => isEditable(document.getElementById(id)!))).toEqual([true, true, false, true]);
  });

  it('open a menu at its anchor, to the left or above where it would not fit, 8 pixels inside', () => {
    const view = { width: 400, height: 300 };
    const size = { width: 100, height: 80 };
    expect(placeMenu({ x: 10, y: 10 }, size, view)).toEqual({ left: 10, top: 10 });
    expect(placeMenu({ x: 350, y: 250 }, size, view)).toEqual({ left: 250, top: 170 });
    expect(placeMenu({ x: 2, y: 2 }, size, view)).toEqual({ left: 8, top: 8 });
    expect(placeMenu({ x: 50, y: 50 }, { width: 100, height: 290 }, view)).toEqual({ left: 50, top: 8 });
  });
});

describe('the right click', () => {
  it('keeps the browser menu in fields, closes the menu where nothing yields entries, and keeps a flyout clicked inside', async () => {
    configureWrappersForTests({ now: () => 0 });
    const bridge = new FakeBridge('overlay');
    install(bridge);
    document.body.innerHTML = `<input id="field"><p id="free"></p>
      <div class="surface-flyout"><div data-plugin-id="clock" data-plugin-tile="main"><b id="inside"></b></div></div>`;
    const click = (id: string) => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: 10.6, clientY: 20.2 });
      document.getElementById(id)!.addEventListener('contextmenu', (e) => onContextMenu(e as MouseEvent), { once: true });
      document.getElementById(id)!.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(click('field')).toBe(false);
    expect(click('free')).toBe(true);
    expect(click('inside')).toBe(true);
    await flush();
    expect(bridge.commands('close_context_menu').map((c) => c.args)).toEqual([{}]);
    const [open] = bridge.commands('open_context_menu');
    expect(open.args).toMatchObject({ anchor: { x: 11, y: 20 }, keepFlyout: true });
    install(null);
  });
});
