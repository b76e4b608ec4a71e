// The reference plugin's real output, from the plugin itself run under the SDK's fake host, through
// the real renderer: not one surface of it may draw a markup warning in the plugin's log.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { act } from 'react';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { initialShellState, shellStore } from '../../src/store';
import { PluginHtml, type PluginTarget } from '../../src/plugins/PluginHtml';
import { type DropRecord, sanitizePluginHtml } from '../../src/plugins/sanitizer';
import { flush, install } from '../fakeBridge';
import { freshPluginBridge } from './pluginBridge';
// @ts-expect-error: a plain Node script without type declarations
import { templateSurfaces } from './templateRenders.mjs';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

interface Surface {
  case: string;
  tileId: string;
  target: PluginTarget | 'hover';
  html: string;
}

// A hover is drawn in the flyout surface, as the overlay draws it.
const drawn = (s: Surface) =>
  s.target === 'hover' ? { target: 'flyout' as const, memoryScope: 'hover' } : { target: s.target, memoryScope: undefined };

const surfaces = templateSurfaces() as Surface[];

let container: HTMLElement;
let root: ReactRoot;
beforeAll(() => {
  shellStore.setState(initialShellState());
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});
afterAll(() => {
  act(() => root.unmount());
  container.remove();
  install(null);
});

describe('the reference plugin', () => {
  it('renders every surface of every case', () => {
    const seen = new Set(surfaces.map((s) => s.target));
    expect([...seen].sort()).toEqual(['flyout', 'hover', 'popup', 'tile']);
    expect(surfaces.filter((s) => s.target === 'flyout').some((s) => s.html.includes('<progress'))).toBe(true);
  });

  it.each(surfaces.map((s, i) => [`${s.case}: ${s.target} ${i}`, s] as const))('%s passes the sanitizer whole', (_, s) => {
    const records: DropRecord[] = [];
    sanitizePluginHtml(s.html, () => null, (r) => records.push(r));
    expect(records).toEqual([]);
  });

  it.each(surfaces.map((s, i) => [`${s.case}: ${s.target} ${i}`, s] as const))('%s logs no markup warning', async (_, s) => {
    const bridge = freshPluginBridge();
    const { target, memoryScope } = drawn(s);
    act(() =>
      root.render(
        <PluginHtml pluginId="folder-watch" tileId={s.tileId} target={target} memoryScope={memoryScope} html={s.html} tileKey="plugin:folder-watch:folder" />,
      ),
    );
    await flush();
    // The plugin's own log; the shell's notes on this engine (no constructable sheets) are not its.
    const logs = bridge.commands('ui_log').map((c) => c.args as { level: string; message: string; pluginId: string | null });
    expect(logs.filter((l) => l.pluginId === 'folder-watch')).toEqual([]);
    act(() => root.render(<div />));
  });
});
