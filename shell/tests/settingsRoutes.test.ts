import { describe, expect, it } from 'vitest';
import { resolveSettingsRoute, routeGroup, settingsPages, updateCount } from '../src/settings/routes';
import { keyboardResize } from '../src/settings/window';
import { entryState, filterEntries, offeredActions, sortEntries } from '../src/settings/store';
import { bestForeground, colorPresets, effectiveColors, parseHexInput } from '../src/settings/pages/ColorsPage';
import { clampMaxWidth } from '../src/settings/pages/LayoutPages';
import { humanizeSettingKey, pluginRows } from '../src/settings/pages/PluginPages';
import { websiteUrl } from '../src/settings/pages/ShortcutsPage';
import { barWhitespaceTokens, pxToRem } from '../src/appearance/rules';
import { initialShellState } from '../src/store';
import type { PluginListEntry, StoreEntry, ThemeInfo } from '../src/ipc/payloads';

describe('settings routes', () => {
  it.each([
    ['bar', 'bar/layout'],
    ['design', 'bar/themes'],
    ['design/themes', 'bar/community'],
    ['system', 'system/general'],
    ['system/updates', 'system/about'],
    ['legal', 'system/legal'],
    ['plugins/detail/clock-2', 'plugins/detail/clock-2'],
    ['plugins/detail/', 'bar/layout'],
    ['plugins/detail/Bad_Id', 'bar/layout'],
    ['plugins/detail/a/b', 'bar/layout'],
    ['nonsense', 'bar/layout'],
    ['constructor', 'bar/layout'],
  ])('%s shows %s', (route, page) => {
    expect(resolveSettingsRoute(route)).toBe(page);
  });

  it('resolves every table route to itself, in four groups', () => {
    expect(settingsPages).toHaveLength(14);
    for (const p of settingsPages) expect(resolveSettingsRoute(p.id)).toBe(p.id);
    expect([...new Set(settingsPages.map((p) => routeGroup(p.id)))]).toEqual(['bar', 'shortcuts', 'plugins', 'system']);
  });

  it('counts updates per route', () => {
    const s = {
      ...initialShellState(),
      communityUpdates: [{ kind: 'theme', id: 'nord' }, { kind: 'plugin', id: 'clock' }, { kind: 'plugin', id: 'cpu' }] as StoreEntry[],
    };
    expect([updateCount('bar', s), updateCount('bar/community', s), updateCount('plugins', s), updateCount('plugins/detail/clock', s), updateCount('shortcuts', s), updateCount('system', s)]).toEqual([1, 1, 2, 1, 0, 0]);
    const app = { ...s, updateChannel: 'app' as const, updateOffer: { version: '9', notes: null, date: '', installer: 'app' } as never };
    expect(updateCount('system/about', app)).toBe(1);
  });
});

describe('window keys', () => {
  it.each([
    ['ArrowLeft', true, 680, 600, { width: 640, height: 600 }],
    ['ArrowRight', false, 700, 600, { width: 724, height: 600 }],
    ['ArrowUp', true, 800, 500, { width: 800, height: 480 }],
    ['ArrowDown', false, 800, 500, { width: 800, height: 524 }],
    ['a', false, 800, 500, null],
  ])('%s (shift %s) from %i x %i', (key, shift, w, h, next) => {
    expect(keyboardResize(key as string, shift as boolean, w as number, h as number)).toEqual(next);
  });
});

describe('token maths and clamps', () => {
  it('writes pixels as rem', () => {
    expect([pxToRem(12), pxToRem(20), pxToRem(7)]).toEqual(['0.75rem', '1.25rem', '0.4375rem']);
    expect(barWhitespaceTokens(20)).toEqual({ '--pv-bar-pad-y': '1.25rem', '--pv-bar-height': '5rem' });
    expect(barWhitespaceTokens(2)).toEqual({ '--pv-bar-pad-y': '0.125rem', '--pv-bar-height': '2.75rem' });
  });
  it.each([[150, 400], [-5, 0], [1200, 1200], [9000, 2400], [Number.NaN, 0]])('max width %s shows %s', (v, shown) => {
    expect(clampMaxWidth(v)).toBe(shown);
  });
});

const entry = (over: Partial<StoreEntry>): StoreEntry => ({ kind: 'plugin', id: 'x', name: 'X', version: '1', installable: true, incompatible: [], installed: null, update: null, blocked: null, ...over });
const installed = (over: object = {}) => ({ origin: 'store', version: '1', modified: false, blocked: null, ...over });

describe('store entries', () => {
  it.each([
    [entry({ blocked: { reason: 'bad' } }), 'blockedListing', []],
    [entry({ incompatible: ['os'] }), 'incompatible', []],
    [entry({}), 'available', ['install']],
    [entry({ installable: false }), 'available', []],
    [entry({ installed: installed({ origin: 'local' }) }), 'local', []],
    [entry({ installed: installed({ blocked: { reason: 'r' } }), update: { fromVersion: '1', toVersion: '2', contentChanged: false } }), 'blocked', ['update', 'uninstall']],
    [entry({ installed: installed({ modified: true }) }), 'modified', ['uninstall']],
    [entry({ installed: installed() }), 'current', ['uninstall']],
    [entry({ installed: installed(), update: { fromVersion: '1', toVersion: '1', contentChanged: true } }), 'contentChanged', ['update', 'uninstall']],
    [entry({ installed: installed(), update: { fromVersion: '1', toVersion: '2', contentChanged: false }, installable: false }), 'updateAvailable', ['uninstall']],
  ])('%#: %s', (e, state, actions) => {
    expect(entryState(e)).toBe(state);
    expect(offeredActions(e)).toEqual(actions);
  });

  it('searches every word and sorts by state, then name ignoring case and accents', () => {
    const list = [
      entry({ id: 'b', name: 'émoji', description: 'Faces' }),
      entry({ id: 'a', name: 'Alpha', keywords: ['clock'], installed: installed(), update: { fromVersion: '1', toVersion: '2', contentChanged: false } }),
      entry({ id: 'c', name: 'beta' }),
    ];
    expect(filterEntries(list, '  CLOCK al ').map((e) => e.id)).toEqual(['a']);
    expect(sortEntries(list, 'state').map((e) => e.id)).toEqual(['a', 'c', 'b']);
    expect(sortEntries(list, 'name').map((e) => e.id)).toEqual(['a', 'c', 'b']);
  });
});

describe('colors', () => {
  it('parses hex input with and without the hash', () => {
    expect([parseHexInput('A1B2C3'), parseHexInput(' #a1b2c3 '), parseHexInput('a1b2c'), parseHexInput('#ggg000')]).toEqual(['#a1b2c3', '#a1b2c3', null, null]);
  });

  it('shows no accent contrast without accents and warns on low contrasts', () => {
    expect(effectiveColors(undefined, {}).accentContrast).toBeNull();
    const dim = effectiveColors({ accent: '#777777', accent2: '#888888', surface: '#101010', text: '#f0f0f0' }, { '--pv-text': '#202020' });
    expect(dim.accentContrast!).toBeLessThan(4.5);
    expect(dim.textContrast!).toBeLessThan(4.5);
    expect(bestForeground(['#000000'])).toBe('#ffffff');
    expect(bestForeground(['#ffffff'])).toBe('#09060f');
  });

  it('offers each theme color once as a preset', () => {
    const th = (name: string, accent: string) => ({ name, source: 'bundled', active: false, colors: { accent, surface: '#000' } }) as ThemeInfo;
    expect(colorPresets([th('a', '#FF0000'), th('b', 'rgb(255, 0, 0)'), th('c', ' #00ff00 '), th('d', '')], 'accent').map((p) => p.color)).toEqual(['#FF0000', '#00ff00']);
  });

  it('never offers a theme marked Broken as a source', () => {
    const broken = { name: 'broken', source: 'dropin', active: false, colors: { accent: '#7c5cff' }, problem: 'not JSON' } as ThemeInfo;
    const good = { name: 'good', source: 'bundled', active: false, colors: { accent: '#2f5fa8' } } as ThemeInfo;
    expect(colorPresets([broken, good], 'accent').map((p) => p.name)).toEqual(['good']);
  });
});

describe('plugin and shortcut helpers', () => {
  it.each([['max_items', 'Max items'], ['maxItems', 'Max items'], ['show-seconds', 'Show seconds'], ['city2Name', 'City2 name']])('%s is labelled %s', (key, label) => {
    expect(humanizeSettingKey(key)).toBe(label);
  });

  it('orders tile rows by the configured order and puts plugins without tiles last', () => {
    const p = (id: string, tiles: string[]) => ({ id, name: id, tiles: tiles.map((t) => ({ id: t, name: t })) }) as unknown as PluginListEntry;
    const rows = pluginRows([p('a', ['one', 'two']), p('b', []), p('c', ['main'])], ['plugin:c:main', 'plugin:a:two']);
    expect(rows.map((r) => r.key ?? r.plugin.id)).toEqual(['plugin:c:main', 'plugin:a:two', 'plugin:a:one', 'b']);
  });

  it.each([['example.org', 'https://example.org'], ['HTTP://example.org', 'HTTP://example.org'], ['  ', null]])('website %s pins %s', (text, url) => {
    expect(websiteUrl(text)).toBe(url);
  });
});
