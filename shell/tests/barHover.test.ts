import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { initialShellState, shellStore } from '../src/store';
import { installTooltipTracker, TooltipTracker, tooltipElement } from '../src/views/tooltipTracker';
import { PEEK_LEAVE_GRACE_MS, tileFlyouts } from '../src/views/tileFlyout';
import { installBarInteractions } from '../src/views/barInteractions';
import { FakeBridge, install } from './fakeBridge';

let bridge: FakeBridge;
const sent = (name: string) => bridge.commands(name).map((c) => c.args);

function box(el: Element, x: number, y = 700, w = 40, h = 30) {
  el.getBoundingClientRect = () => ({ left: x, top: y, width: w, height: h, right: x + w, bottom: y + h, x, y, toJSON: () => ({}) }) as DOMRect;
  return el;
}

beforeEach(() => {
  vi.useFakeTimers();
  shellStore.setState(initialShellState());
  configureWrappersForTests({ now: () => 0 });
  bridge = new FakeBridge('bar');
  install(bridge);
  document.body.innerHTML = '';
});
afterEach(() => {
  tileFlyouts.reset();
  vi.useRealTimers();
  install(null);
});

describe('bar tooltips', () => {
  const element = (id: string, text: string, x: number) => {
    const el = document.createElement('span');
    el.id = id;
    el.setAttribute('data-pv-tooltip', text);
    document.body.append(box(el, x));
    return el;
  };

  it('ask after a 400 ms rest, go straight to the next, and close without a generation', async () => {
    const tracker = new TooltipTracker();
    const a = element('a', '  Volume 40%  ', 10.4);
    const b = element('b', 'Wi-Fi', 60.6);
    tracker.enter(a);
    await vi.advanceTimersByTimeAsync(399);
    expect(sent('open_tooltip')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent('open_tooltip')).toEqual([{ text: '  Volume 40%  ', trigger: { x: 10, y: 700, w: 40, h: 30 } }]);
    tracker.enter(b);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent('open_tooltip')[1]).toEqual({ text: 'Wi-Fi', trigger: { x: 61, y: 700, w: 40, h: 30 } });
    tracker.enter(null);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent('close_tooltip')).toEqual([{}]);
    tracker.enter(a);
    await vi.advanceTimersByTimeAsync(100);
    expect(sent('open_tooltip')).toHaveLength(2);
    tracker.close();
  });

  it('look again every 250 ms, ask anew on a changed text or box, and close when the element goes', async () => {
    const tracker = new TooltipTracker();
    const a = element('a', 'one', 10);
    tracker.enter(a);
    await vi.advanceTimersByTimeAsync(400 + 250);
    expect(sent('open_tooltip')).toHaveLength(1);
    a.setAttribute('data-pv-tooltip', 'two');
    await vi.advanceTimersByTimeAsync(250);
    expect(sent('open_tooltip').map((c) => c.text)).toEqual(['one', 'two']);
    box(a, 20);
    await vi.advanceTimersByTimeAsync(250);
    expect(sent('open_tooltip')).toHaveLength(3);
    a.remove();
    await vi.advanceTimersByTimeAsync(250);
    expect(sent('close_tooltip')).toHaveLength(1);
  });

  it('stay away after a press or a key on their element until the pointer or the focus moves on', async () => {
    const tracker = new TooltipTracker();
    const stop = installTooltipTracker(tracker);
    const a = element('a', 'Trial Notes', 10);
    const b = element('b', 'Go', 60);
    const on = (el: Element, type: string) => el.dispatchEvent(new Event(type, { bubbles: true, composed: true }));
    on(a, 'pointerover');
    await vi.advanceTimersByTimeAsync(400);
    expect(sent('open_tooltip')).toHaveLength(1);
    on(a, 'pointerdown');
    await vi.advanceTimersByTimeAsync(0);
    expect(sent('close_tooltip')).toHaveLength(1);
    // The pointer rests and moves on the pressed element: no tooltip comes back over the notice.
    on(a, 'pointermove');
    on(a, 'pointerover');
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent('open_tooltip')).toHaveLength(1);
    // Elsewhere and back, it shows again; so after Enter on it, and a move to another element.
    on(b, 'pointerover');
    on(a, 'pointerover');
    await vi.advanceTimersByTimeAsync(400);
    expect(sent('open_tooltip')).toHaveLength(2);
    a.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', bubbles: true, composed: true }));
    on(a, 'pointermove');
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent('open_tooltip')).toHaveLength(2);
    on(b, 'pointerover');
    await vi.advanceTimersByTimeAsync(400);
    expect(sent('open_tooltip').map((c) => c.text)).toEqual(['Trial Notes', 'Trial Notes', 'Go']);
    stop();
  });

  it('give nothing inside a hover flyout, for blank texts or off-window elements', async () => {
    document.body.innerHTML = '<div id="peek" data-hover-flyout><span id="in" data-pv-tooltip="x"></span></div><span id="blank" data-pv-tooltip="  "></span>';
    const path = (id: string) => {
      const out: Element[] = [];
      for (let n: Element | null = document.getElementById(id); n; n = n.parentElement) out.push(n);
      return out;
    };
    expect(tooltipElement(path('in'))).toBeNull();
    expect(tooltipElement(path('blank'))).toBeNull();
    const tracker = new TooltipTracker();
    tracker.enter(element('far', 'far away', 5000));
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent('open_tooltip')).toEqual([]);
  });
});

describe('tile flyouts', () => {
  const tile = (key = 'plugin:clock:main', x = 100) => {
    const el = document.createElement('span');
    el.setAttribute('data-bar-tile', '');
    el.setAttribute('data-tile-id', key);
    document.body.append(box(el, x));
    return el;
  };
  const click = (key: string, el: Element) => {
    tileFlyouts.press(key);
    tileFlyouts.click(key, el, true);
  };

  it('open pinned on a click and close on a click of the open tile, even when focus closed it meanwhile', async () => {
    const el = tile();
    click('plugin:clock:main', el);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent('open_flyout')).toEqual([{ tileId: 'plugin:clock:main', mode: 'pinned', trigger: { x: 100, y: 700, w: 40, h: 30 } }]);
    tileFlyouts.press('plugin:clock:main');
    shellStore.getState().closeFlyout();
    tileFlyouts.click('plugin:clock:main', el, true);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent('close_flyout')).toEqual([{}]);
    expect(sent('open_flyout')).toHaveLength(1);
  });

  it('send each click on a tile to its plugin once, with a flyout or without one', async () => {
    const action = { pluginId: 'clock', tileId: 'main', action: 'tile' };
    tileFlyouts.click('plugin:clock:main', tile(), false);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent('plugin_action')).toEqual([action]);
    const el = tile('plugin:clock:main', 300);
    click('plugin:clock:main', el);
    click('plugin:clock:main', el);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent('plugin_action')).toEqual([action, action, action]);
    expect(sent('open_flyout')).toHaveLength(1);
    expect(sent('close_flyout')).toEqual([{}]);
  });

  it('peek after the hover delay, and close the peek once the pointer is neither on the tile nor in the flyout', async () => {
    shellStore.getState().setEffects({ ...shellStore.getState().effects, hoverPeek: { enabled: true, delayMs: 250 } });
    const el = tile();
    tileFlyouts.enter('plugin:clock:main', el, true);
    await vi.advanceTimersByTimeAsync(249);
    expect(sent('open_flyout')).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(sent('open_flyout')).toEqual([{ tileId: 'plugin:clock:main', mode: 'peek', trigger: { x: 100, y: 700, w: 40, h: 30 } }]);
    tileFlyouts.flyoutDelivered({ generation: 4, tileId: 'plugin:clock:main', mode: 'peek' });
    tileFlyouts.leave('plugin:clock:main');
    tileFlyouts.overlayPointer(true);
    await vi.advanceTimersByTimeAsync(PEEK_LEAVE_GRACE_MS * 2);
    expect(sent('close_flyout')).toEqual([]);
    tileFlyouts.overlayPointer(false);
    await vi.advanceTimersByTimeAsync(PEEK_LEAVE_GRACE_MS);
    expect(sent('close_flyout')).toEqual([{ generation: 4 }]);
    expect(shellStore.getState().openFlyout).toBeNull();
  });

  it('end a hover when the host reports the pointer outside the bar', async () => {
    const el = tile();
    tileFlyouts.enter('plugin:clock:main', el, true);
    tileFlyouts.pointerSample(null);
    await vi.advanceTimersByTimeAsync(2000);
    expect(sent('open_flyout')).toEqual([]);
    expect(tileFlyouts.hoveredTile).toBeNull();
  });

  it('close the open peek on the screen when a drag along the bar starts, and peek at no tile during it', async () => {
    const stop = installBarInteractions(new Set());
    shellStore.getState().setEffects({ ...shellStore.getState().effects, hoverPeek: { enabled: true, delayMs: 100 } });
    const el = tile();
    tileFlyouts.enter('plugin:clock:main', el, true);
    await vi.advanceTimersByTimeAsync(100);
    expect(shellStore.getState().openFlyout).toBe('plugin:clock:main');
    shellStore.getState().setReordering(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent('close_flyout')).toEqual([{}]);
    tileFlyouts.enter('plugin:other:main', tile('plugin:other:main', 200), true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent('open_flyout')).toHaveLength(1);
    stop();
  });

  it('peek on no tile while a flyout is pinned or hover peek is off', async () => {
    const el = tile();
    click('plugin:clock:main', el);
    tileFlyouts.enter('plugin:other:main', tile('plugin:other:main', 200), true);
    await vi.advanceTimersByTimeAsync(1000);
    shellStore.getState().closeFlyout();
    shellStore.getState().setEffects({ ...shellStore.getState().effects, hoverPeek: { enabled: false, delayMs: 100 } });
    tileFlyouts.enter('plugin:clock:main', el, true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent('open_flyout').map((c) => c.mode)).toEqual(['pinned']);
  });
});

describe('a press on a tile', () => {
  it('ends the hover rest, so a right click\'s menu is not covered by a peek', async () => {
    const el = document.createElement('span');
    el.setAttribute('data-bar-tile', '');
    el.setAttribute('data-tile-id', 'plugin:clock:main');
    el.setAttribute('data-tile-flyout', '');
    document.body.append(box(el, 100));
    tileFlyouts.track([el]);
    tileFlyouts.press('plugin:clock:main');
    tileFlyouts.track([el]);
    await vi.advanceTimersByTimeAsync(1000);
    expect(sent('open_flyout')).toEqual([]);
  });
});
