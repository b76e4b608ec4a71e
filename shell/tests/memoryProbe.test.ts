import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { countPluginUiItem, startMemoryProbe, suppressLiveStateUpdate } from '../src/diagnostics/memoryProbe';
import { FakeBridge, install } from './fakeBridge';

let bridge: FakeBridge;
beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'setInterval', 'clearInterval', 'Date', 'performance'] });
  bridge = new FakeBridge('bar');
  install(bridge);
  configureWrappersForTests({ now: () => Date.now() });
});
afterEach(() => {
  startMemoryProbe(null, 'bar');
  vi.useRealTimers();
  install(null);
});

const samples = () => bridge.commands('ui_log').filter((c) => c.args.message === 'memory probe shell sample');

describe('memory probe', () => {
  it('samples every 31 s, so the 30 s log de-duplication never drops one', async () => {
    startMemoryProbe('observe', 'bar');
    countPluginUiItem(12, 'live');
    await vi.advanceTimersByTimeAsync(31_000);
    await vi.advanceTimersByTimeAsync(31_000);
    const lines = samples().map((c) => c.args.fields as Record<string, unknown>);
    expect(lines).toHaveLength(2);
    expect(lines[0]).toMatchObject({ role: 'bar', mode: 'observe', liveEvents: 1, liveHtmlUnits: 12, elapsedMs: 31_000 });
    expect(lines[1]).toMatchObject({ liveEvents: 0 });
  });

  it('drops live state updates under no-state only from 30 s after the start', async () => {
    startMemoryProbe('no-state', 'bar');
    expect(suppressLiveStateUpdate()).toBe(false);
    await vi.advanceTimersByTimeAsync(30_000);
    expect(suppressLiveStateUpdate()).toBe(true);
    startMemoryProbe(null, 'bar');
    expect(suppressLiveStateUpdate()).toBe(false);
    await vi.advanceTimersByTimeAsync(62_000);
    expect(samples()).toHaveLength(0);
  });
});
