import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { flushConfigWrites, resetWriterForTests, writeConfigDebounced, writeConfigList, writeConfigNow } from '../src/settings/writer';
import { initialShellState, shellStore } from '../src/store';
import { pageResetEntries, resetEntriesForPage } from '../src/settings/resets';
import { patchAppearanceTokens, removeAppearanceTokens, colorTokenNames } from '../src/settings/tokens';
import { deferred, FakeBridge, install } from './fakeBridge';

let bridge: FakeBridge;
const writes = () => bridge.commands('update_config').map((c) => [c.args.path, c.args.value]);

beforeEach(() => {
  vi.useFakeTimers();
  bridge = new FakeBridge('settings');
  install(bridge);
  configureWrappersForTests({});
  resetWriterForTests();
  shellStore.setState(initialShellState());
});
afterEach(() => {
  resetWriterForTests();
  vi.useRealTimers();
  install(null);
});

describe('the configuration writer', () => {
  it('writes five slider moves within 300 ms once, with the last value', async () => {
    for (const v of [10, 12, 14, 16, 18]) {
      writeConfigDebounced('layout.margin', v);
      await vi.advanceTimersByTimeAsync(50);
    }
    expect(writes()).toEqual([]);
    await vi.advanceTimersByTimeAsync(300);
    expect(writes()).toEqual([['layout.margin', 18]]);
  });

  it('keeps one timer per path', async () => {
    writeConfigDebounced('layout.margin', 4);
    writeConfigDebounced('shortcuts.iconSize', 32);
    await vi.advanceTimersByTimeAsync(300);
    expect(writes()).toEqual([['layout.margin', 4], ['shortcuts.iconSize', 32]]);
  });

  it('lets an immediate write cancel a pending one of the same path', async () => {
    writeConfigDebounced('layout.margin', 30);
    writeConfigNow('layout.margin', 8);
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes()).toEqual([['layout.margin', 8]]);
  });

  it('flushes after the write in flight settled, in the order of the latest scheduling', async () => {
    const inFlight = deferred<null>();
    bridge.answers.update_config = (a) => (a.path === 'theme' ? inFlight.promise : null);
    writeConfigNow('theme', 'paper');
    writeConfigDebounced('layout.margin', 2);
    writeConfigDebounced('shortcuts.iconSize', 40);
    writeConfigDebounced('layout.margin', 6); // moves to the end
    const flushed = flushConfigWrites();
    await vi.advanceTimersByTimeAsync(0);
    expect(writes()).toEqual([['theme', 'paper']]);
    inFlight.resolve(null);
    await flushed;
    expect(writes()).toEqual([['theme', 'paper'], ['shortcuts.iconSize', 40], ['layout.margin', 6]]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(writes()).toHaveLength(3);
  });

  it('stops a list at its first failure and reports a failed immediate write without throwing', async () => {
    bridge.answers.update_config = (a) => {
      if (a.path === 'layout.variant') throw 'refused';
      return null;
    };
    await expect(writeConfigList([['layout.position', 'top'], ['layout.variant', 'x'], ['layout.width', 'auto']])).rejects.toBe('refused');
    expect(writes().map(([p]) => p)).toEqual(['layout.position', 'layout.variant']);
    const console = vi.spyOn(globalThis.console, 'error').mockImplementation(() => {});
    writeConfigNow('layout.variant', 'y');
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.commands('ui_log').map((c) => [c.args.level, c.args.message])).toEqual([['error', 'refused']]);
    console.mockRestore();
  });
});

describe('resets', () => {
  it('resets Layout with its eight entries, then the tokens without the three layout tokens', async () => {
    shellStore.setState({
      appearance: { ...shellStore.getState().appearance, tokens: { '--pv-scale': '1.2', '--pv-bar-pad-y': '1rem', '--pv-bar-height': '4.5rem', '--pv-accent': '#ff0000' } },
    });
    await writeConfigList(pageResetEntries('bar/layout'));
    expect(writes()).toEqual([
      ['layout.monitor', null],
      ['layout.position', 'bottom'],
      ['layout.variant', 'split'],
      ['layout.dividerRatio', 0.5],
      ['layout.primaryZone', 'plugins'],
      ['layout.width', 'auto'],
      ['layout.margin', 10],
      ['layout.maxWidth', 0],
      ['appearance.tokens', { '--pv-accent': '#ff0000' }],
    ]);
  });

  it.each([
    ['notifications', ['popups.enabled', 'popups.position']],
    ['themes', ['theme']],
    ['general', ['language']],
    ['advanced', ['mcp.enabled', 'mcp.port', 'rendering']],
    ['behavior', ['layout.behavior', 'layout.yieldToFullscreen', 'zOrder', 'effects.hoverPeek.enabled', 'effects.hoverPeek.delayMs', 'effects.hoverMagnify.enabled', 'effects.hoverMagnify.scale', 'effects.hoverMagnify.neighbors']],
    ['appearance', ['appearance.barChrome', 'appearance.tileChrome', 'appearance.pluginAlign', 'appearance.pluginAccent', 'shortcuts.labels', 'shortcuts.iconSize', 'shortcuts.labelSize', 'appearance.shortcutAlign']],
    ['about', []],
  ])('%s keeps its own paths', (page, paths) => {
    expect(resetEntriesForPage(page).map(([p]) => p)).toEqual(paths);
  });

  it('resets Appearance with its choices, then drops the frame and gap tokens only', () => {
    shellStore.setState({
      appearance: { ...shellStore.getState().appearance, tokens: { '--pv-bar-radius': '1rem', '--pv-tile-gap': '0.5rem', '--pv-shortcut-gap': '0.25rem', '--pv-scale': '1.1' } },
    });
    const entries = pageResetEntries('bar/appearance');
    expect(entries.at(-1)).toEqual(['appearance.tokens', { '--pv-scale': '1.1' }]);
    expect(entries).toHaveLength(9);
  });
});

describe('appearance tokens', () => {
  it('lay new tokens over the map in the store at once and write the whole map debounced', async () => {
    shellStore.setState({ appearance: { ...shellStore.getState().appearance, tokens: { '--pv-accent': '#111111' } } });
    patchAppearanceTokens({ '--pv-scale': '1.05' });
    patchAppearanceTokens({ '--pv-scale': '1.1' });
    expect(shellStore.getState().appearance.tokens).toEqual({ '--pv-accent': '#111111', '--pv-scale': '1.1' });
    removeAppearanceTokens(['--pv-accent']);
    await vi.advanceTimersByTimeAsync(300);
    expect(writes()).toEqual([['appearance.tokens', { '--pv-scale': '1.1' }]]);
  });

  it('count 21 color token names', () => {
    expect(colorTokenNames).toHaveLength(21);
  });
});
