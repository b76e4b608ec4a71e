import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { initialShellState, shellStore } from '../src/store';
import { startFlyoutFollow } from '../src/views/flyoutFollow';
import { FakeBridge, install } from './fakeBridge';

let bridge: FakeBridge;
const moves = () => bridge.commands('move_flyout').map((c) => c.args);

function tile(id: string): HTMLElement {
  const el = document.createElement('div');
  el.setAttribute('data-bar-tile', '');
  el.setAttribute('data-tile-id', id);
  document.body.append(el);
  return el;
}

function place(el: Element, x: number, w = 40) {
  const y = 700, h = 30;
  el.getBoundingClientRect = () => ({ left: x, top: y, width: w, height: h, right: x + w, bottom: y + h, x, y, toJSON: () => ({}) }) as DOMRect;
  // What the page's observers see of a move: the window resized around the bar.
  window.dispatchEvent(new Event('resize'));
}

const settle = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
  shellStore.setState(initialShellState());
  configureWrappersForTests({ now: () => 0 });
  bridge = new FakeBridge('bar');
  install(bridge);
  document.body.innerHTML = '';
});
afterEach(() => {
  vi.useRealTimers();
  install(null);
});

describe('the open flyout follows its tile', () => {
  it('tells the host each new box of the tile, and nothing while none is open or the tile is out of view', async () => {
    const main = tile('plugin:a:main');
    const other = tile('plugin:a:side');
    place(main, 10);
    place(other, 60);
    const follow = startFlyoutFollow();
    await settle();
    const at = (x: number, w = 40) => ({ tileId: 'plugin:a:main', trigger: { x, y: 700, w, h: 30 } });
    const steps: Array<[string, () => void, unknown[]]> = [
      ['no flyout open', () => place(main, 20), []],
      ['opened: the open told the host', () => shellStore.getState().openPinnedFlyout('plugin:a:main', main.getBoundingClientRect()), []],
      ['moved left', () => place(main, 4.4), [at(4)]],
      ['the same box', () => place(main, 4), []],
      ['grown', () => place(main, 4, 140), [at(4, 140)]],
      ['another tile moved', () => place(other, 300), []],
      ['back where it opened', () => place(main, 20), [at(20)]],
      ['out of the window', () => place(main, -200), []],
      ['closed', () => shellStore.getState().closeFlyout(), []],
      ['moved while closed', () => place(main, 90), []],
      ['opened again', () => shellStore.getState().openPinnedFlyout('plugin:a:main', main.getBoundingClientRect()), []],
      ['moved back', () => place(main, 20), [at(20)]],
    ];
    for (const [what, step, want] of steps) {
      const before = moves().length;
      step();
      await settle();
      expect(moves().slice(before), what).toEqual(want);
    }
    follow.stop();
    place(main, 500);
    await settle();
    expect(moves()).toHaveLength(4);
  });
});
