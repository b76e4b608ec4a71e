import { describe, expect, it } from 'vitest';
import type { PluginUiItem } from '../src/ipc/payloads';
import { createDoorbell, newestPerSurface } from '../src/store/subscriptions';

const item = (tileId: string, html: string, extra: Partial<PluginUiItem> = {}): PluginUiItem => ({
  pluginId: 'clock', tileId, target: 'tile', html, ...extra,
});

describe('one batch of plugin UI', () => {
  it('applies only the newest item of each surface, in the order of those items', async () => {
    const batch = [
      item('main', 'a1'), item('side', 's1'), item('main', 'a2'), item('main', 'h', { target: 'hover' }),
      item('main', 'p1', { target: 'popup', instanceId: 1 }), item('main', 'p2', { target: 'popup', instanceId: 2 }),
      item('main', 'a3'),
    ];
    expect(newestPerSurface(batch).map((i) => i.html)).toEqual(['s1', 'h', 'p1', 'p2', 'a3']);
    const applied: string[] = [];
    const ring = createDoorbell(async () => batch, (i) => applied.push(i.html));
    ring();
    await new Promise((r) => setTimeout(r, 0));
    expect(applied).toEqual(['s1', 'h', 'p1', 'p2', 'a3']);
  });
});
