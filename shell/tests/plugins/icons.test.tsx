import { describe, expect, it } from 'vitest';
import { act } from 'react';
import { configureWrappersForTests } from '../../src/ipc/wrappers';
import { forgetFindingsForTests } from '../../src/plugins/diagnostics';
import { PluginIcon } from '../../src/plugins/PluginIcon';
import { applyAccentTokens, registerTileAccents, registeredTileAccent, tileAccentTokens } from '../../src/plugins/tileRegistry';
import { FakeBridge, flush, install } from '../fakeBridge';
import { mountPerTest } from '../reactRoot';

describe('accent tokens', () => {
  it.each([
    ['light yellow', { accent: '#fff59d' }, '#09060f'],
    ['dark blue', { accent: '#0b1e6b' }, '#ffffff'],
    ['a readable own foreground', { accent: '#fff59d', accentFg: '#5a4a00' }, '#5a4a00'],
    ['an unreadable own foreground loses to the candidate', { accent: '#0b1e6b', accentFg: '#112266' }, '#ffffff'],
    ['an unreadable accent keeps the own foreground', { accent: 'not-a-colour', accentFg: '#123456' }, '#123456'],
    ['an own foreground equal to the candidate', { accent: '#777777', accentFg: 'rgb(9, 6, 15)' }, 'rgb(9, 6, 15)'],
  ])('%s', (_name, tile, on) => {
    expect(tileAccentTokens(tile)?.['--pv-on-accent']).toBe(on);
  });

  it('fills the set and repeats a missing second accent', () => {
    expect(tileAccentTokens({ accent: '#0b1e6b' })).toEqual({
      '--pv-accent': '#0b1e6b',
      '--pv-accent-2': '#0b1e6b',
      '--pv-accent-gradient': 'linear-gradient(135deg, var(--pv-accent), var(--pv-accent-2))',
      '--pv-accent-glow': '0 2px 12px -2px color-mix(in srgb, var(--pv-accent) 35%, transparent)',
      '--pv-on-accent': '#ffffff',
    });
    expect(tileAccentTokens({ accent: '' })).toBeNull();
    expect(tileAccentTokens({ accent: 'not-a-colour' })).not.toHaveProperty('--pv-on-accent');
  });

  it('registers declared tiles and forgets tiles dropped from the manifest', () => {
    registerTileAccents('p', [{ id: 'a', name: 'A', accent: '#000' }, { id: 'b', name: 'B', accent: '#fff' }]);
    registerTileAccents('p', [{ id: 'b', name: 'B', accent: '#eee' }, { id: 'c', name: 'C', accent: '#111' }]);
    expect(registeredTileAccent('p', 'a')).toBeUndefined();
    expect(registeredTileAccent('p', 'b')?.['--pv-accent']).toBe('#eee');
    expect(registeredTileAccent('p', 'c')).toBeDefined();
  });

  it('sets tokens property by property', () => {
    const el = document.createElement('div');
    applyAccentTokens(el, { '--pv-accent': 'red; color: blue' });
    expect(el.style.getPropertyValue('color')).toBe('');
    applyAccentTokens(el, null, { '--pv-accent': 'x' });
    expect(el.style.length).toBe(0);
  });
});

describe('PluginIcon', () => {
  let bridge: FakeBridge;
  const view = mountPerTest({
    setUp() {
      bridge = new FakeBridge();
      install(bridge);
      forgetFindingsForTests();
      configureWrappersForTests({});
    },
    tearDown: () => install(null),
  });
  const span = () => view.container.querySelector('span')!;
  const png = 'data:image/png;base64,iVBORw0KGgo=';

  it('shows the PNG when the SVG is refused, logging the SVG under the icon target', async () => {
    act(() => view.root.render(<PluginIcon pluginId="p" tileId="t" svg="<svg></svg><svg></svg>" dataUrl={png} />));
    expect(span().hidden).toBe(false);
    expect(span().shadowRoot?.firstElementChild?.localName).toBe('img');
    await flush();
    const log = bridge.commands('ui_log').map((c) => c.args);
    expect(log).toEqual([expect.objectContaining({ level: 'warn', pluginId: 'p', message: 'markup removed from "t" (icon): iconSvg' })]);
  });

  it('shows the fallback through a slot, or stays hidden without one', () => {
    act(() => view.root.render(<PluginIcon pluginId="p" tileId="t" fallback={<b>F</b>} />));
    expect(span().hidden).toBe(false);
    expect(span().shadowRoot?.firstElementChild?.localName).toBe('slot');
    act(() => view.root.render(<PluginIcon pluginId="p" tileId="t" />));
    expect(span().hidden).toBe(true);
  });

  it('falls back and logs once when the image cannot be shown', async () => {
    act(() => view.root.render(<PluginIcon pluginId="p" tileId="t" dataUrl={png} fallback="?" />));
    const img = span().shadowRoot!.firstElementChild!;
    act(() => {
      img.dispatchEvent(new Event('error'));
    });
    expect(span().shadowRoot?.firstElementChild?.localName).toBe('slot');
    await flush();
    expect(bridge.commands('ui_log').map((c) => (c.args as { message: string }).message)).toEqual(['markup removed from "t" (icon): icon']);
  });
});
