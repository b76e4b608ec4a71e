import { afterEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { NotificationsView } from '../src/views/NotificationsView';
import { popupTimeLeft } from '../src/views/PopupCard';
import { coalesced, startManagedPopupSync, synchroniseManagedPopups, watchDepartures } from '../src/views/popupSync';
import { initialShellState, shellStore } from '../src/store';
import { matchesManagedPopups, withManagedPopups, type ManagedPopupInput } from '../src/store/popups/slice';
import { deferred, FakeBridge, flush, install } from './fakeBridge';
import { mountPerTest } from './reactRoot';

const s = () => shellStore.getState();
const managed = (instanceId: number, extra: Partial<ManagedPopupInput> = {}): ManagedPopupInput => ({
  instanceId, pluginId: 'p', tileId: 't', html: `m${instanceId}`, ttlMs: null, ...extra,
});
const rendered = (n: number) => ({ pluginId: 'p', tileId: 't', html: `r${n}` });
const fresh = () => {
  shellStore.setState(initialShellState());
  shellStore.setState({ popups: { enabled: true, position: 'bottom-right' } });
};
const queue = () => ({
  visible: s().popupQueue.visible.map((p) => p.instanceId ?? p.html),
  queued: s().popupQueue.queued.map((p) => p.instanceId ?? p.html),
});
const reports = (bridge: FakeBridge) => bridge.commands('popup_event_report').map((c) => [c.args.instanceId, c.args.state]);

describe('the queue follows the managed popup list', () => {
  afterEach(fresh);

  it.each([
    {
      name: 'appends new popups after the rendered ones',
      held: () => s().enqueuePopup(rendered(1), 1),
      fetched: [managed(7), managed(8)],
      queue: { visible: ['r1', 7, 8], queued: [] },
      dropped: [],
    },
    {
      name: 'drops popups no longer listed and promotes a waiting one',
      held: () => {
        for (let i = 1; i <= 5; i++) s().enqueuePopup({ ...managed(i), ttlMs: null }, 1);
        s().enqueuePopup(rendered(6), 1);
      },
      fetched: [managed(2), managed(3), managed(4), managed(5)],
      queue: { visible: [2, 3, 4, 5, 'r6'], queued: [] },
      dropped: [],
    },
    {
      name: 'reports the listed popups that are pushed out of a full waiting list',
      held: () => {
        for (let i = 1; i <= 49; i++) s().enqueuePopup(rendered(i), 1);
      },
      fetched: [managed(100), managed(101), managed(102)],
      // 49 + 3: the two oldest waiting popups go, the first of them the rendered r6, then r7.
      queue: { visible: ['r1', 'r2', 'r3', 'r4', 'r5'], queued: [...Array.from({ length: 42 }, (_, i) => `r${i + 8}`), 100, 101, 102] },
      dropped: [],
    },
    {
      name: 'names the listed popups that found no place at all',
      held: () => {},
      fetched: Array.from({ length: 52 }, (_, i) => managed(i + 1)),
      queue: { visible: [1, 2, 3, 4, 5], queued: Array.from({ length: 45 }, (_, i) => i + 8) },
      dropped: [6, 7],
    },
    {
      name: 'adds nothing and reports nothing while popups are off',
      held: () => shellStore.setState({ popups: { enabled: false, position: 'bottom-right' } }),
      fetched: [managed(1)],
      queue: { visible: [], queued: [] },
      dropped: [],
    },
  ])('$name', ({ held, fetched, queue: expected, dropped }) => {
    held();
    const out = withManagedPopups(s(), fetched, 5);
    shellStore.setState(out.next);
    expect(queue()).toEqual(expected);
    expect(out.dropped).toEqual(dropped);
  });

  it('updates a held popup in place: same record, same display clock', () => {
    s().enqueuePopup({ ...managed(3), ttlMs: 4000 }, 10);
    const before = s().popupQueue.visible[0];
    shellStore.setState(withManagedPopups(s(), [managed(3, { html: 'new', ttlMs: 500 })], 99).next);
    expect(s().popupQueue.visible).toEqual([{ ...before, html: 'new', ttlMs: 1000 }]);
  });

  it.each([
    ['the same popups', [managed(1, { ttlMs: 2000 }), managed(2)], true],
    ['another time', [managed(1, { ttlMs: 1500.2 }), managed(2)], false],
    ['a time equal after clamping', [managed(1, { ttlMs: 2000.4 }), managed(2)], true],
    ['another body', [managed(1, { ttlMs: 2000, html: 'x' }), managed(2)], false],
    ['one popup more', [managed(1, { ttlMs: 2000 }), managed(2), managed(3)], false],
    ['one popup less', [managed(1, { ttlMs: 2000 })], false],
  ])('matches the held popups against %s', (_name, fetched, same) => {
    s().enqueuePopup({ ...managed(1), ttlMs: 2000 }, 1);
    s().enqueuePopup(managed(2), 1);
    s().enqueuePopup(rendered(3), 1);
    expect(matchesManagedPopups(s(), fetched)).toBe(same);
  });

  it.each([
    ['no time used', 5000, 1000, 0, 1000, 5000],
    ['time used', 5000, 1000, 0, 3500, 2500],
    ['paused time not counted', 5000, 1000, 2000, 3500, 4500],
    ['overdue', 5000, 1000, 0, 9000, 0],
  ])('time left: %s', (_name, ttl, shownAt, paused, now, left) => {
    expect(popupTimeLeft(ttl, shownAt, paused, now)).toBe(left);
  });
});

describe('synchronising with the desktop services', () => {
  let bridge: FakeBridge;
  const setUp = () => {
    fresh();
    bridge = new FakeBridge('notifications');
    install(bridge);
  };
  afterEach(() => install(null));

  it('runs one more synchronisation for any number of changes during one, never two at once', async () => {
    setUp();
    let active = 0;
    let most = 0;
    const gates: Array<ReturnType<typeof deferred<void>>> = [];
    const sync = coalesced(async () => {
      active++;
      most = Math.max(most, active);
      const gate = deferred<void>();
      gates.push(gate);
      await gate.promise;
      active--;
    });
    void sync();
    void sync();
    void sync();
    expect(gates).toHaveLength(1);
    gates[0].resolve();
    await flush();
    expect(gates).toHaveLength(2);
    gates[1].resolve();
    await flush();
    expect(gates).toHaveLength(2);
    expect(most).toBe(1);
  });

  it('listens before it fetches, fetches again on each change, and reports what found no place', async () => {
    setUp();
    let listed: ManagedPopupInput[] = Array.from({ length: 51 }, (_, i) => managed(i + 1));
    const listening: boolean[] = [];
    bridge.answers.get_managed_popups = () => {
      listening.push(bridge.targets.some((t) => t.event === 'managed-popups-changed'));
      return listed;
    };
    const sync = await startManagedPopupSync();
    await flush();
    expect(listening).toEqual([true]);
    expect(reports(bridge)).toEqual([[6, 'dropped']]);
    expect(queue().visible).toEqual([1, 2, 3, 4, 5]);

    // The back end forgot popup 1: it leaves without a report, a waiting one moves up.
    listed = listed.filter((p) => p.instanceId !== 1 && p.instanceId !== 6);
    bridge.deliver('managed-popups-changed', null);
    await flush();
    expect(bridge.commands('get_managed_popups')).toHaveLength(2);
    expect(queue().visible).toEqual([2, 3, 4, 5, 7]);
    expect(reports(bridge)).toEqual([[6, 'dropped']]);

    // Nothing changed: nothing is touched.
    const before = s().popupQueue;
    bridge.deliver('managed-popups-changed', null);
    await flush();
    expect(s().popupQueue).toBe(before);
    sync.stop();
  });

  it('reports a managed popup that leaves outside a synchronisation, but not while popups are off', async () => {
    setUp();
    const stop = watchDepartures();
    bridge.answers.get_managed_popups = () => Array.from({ length: 50 }, (_, i) => managed(i + 1));
    await synchroniseManagedPopups();
    // A rendered popup pushes the oldest waiting one (6) out of a full queue.
    s().enqueuePopup(rendered(99), 1);
    await flush();
    expect(reports(bridge)).toEqual([[6, 'dropped']]);
    s().dismissPopup(s().popupQueue.visible[0].id);
    await flush();
    expect(reports(bridge)).toEqual([[6, 'dropped'], [1, 'dropped']]);
    s().setPopups({ enabled: false, position: 'bottom-right' });
    await flush();
    expect(queue()).toEqual({ visible: [], queued: [] });
    expect(reports(bridge)).toHaveLength(2);
    stop();
  });
});

describe('the notifications view reports its popups', () => {
  let bridge: FakeBridge;
  const view = mountPerTest({
    setUp() {
      fresh();
      bridge = new FakeBridge('notifications');
      install(bridge);
    },
    tearDown: () => {
      install(null);
      vi.useRealTimers();
      vi.restoreAllMocks();
    },
  });
  const mount = async () => {
    await act(async () => view.root.render(<NotificationsView onMounted={() => {}} />));
  };
  const card = (instanceId: number) => view.container.querySelector<HTMLElement>(`.pv-popup[data-popup-instance="${instanceId}"]`)!;
  const settle = async (ms = 0) => {
    await act(async () => {
      await vi.advanceTimersByTimeAsync(ms);
    });
  };
  const timeline = () =>
    bridge.calls
      .filter((c) => ['stage_notification_update', 'popup_event_report'].includes(c.command))
      .map((c) => (c.command === 'popup_event_report' ? `${c.args.state} ${c.args.instanceId}` : 'stage'));

  it('reports the visible managed popups shown once the placement came, on the next frame', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'requestAnimationFrame', 'cancelAnimationFrame'] });
    await mount();
    await act(async () => {
      s().enqueuePopup(rendered(1), Date.now());
      s().syncManagedPopups([managed(4), managed(5)]);
    });
    await settle();
    expect(reports(bridge)).toEqual([]);
    await act(async () => bridge.deliver('notification-placement', { popup: { x: 0, y: 0 }, notice: null }));
    expect(reports(bridge)).toEqual([]);
    await settle(50);
    expect(reports(bridge)).toEqual([[4, 'shown'], [5, 'shown']]);
  });

  it('stages, reports dismissed and only then lets the popup go, which reports it dropped', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const unwatch = watchDepartures();
    await mount();
    await act(async () => void s().syncManagedPopups([managed(4)]));
    await settle();
    const gate = deferred<null>();
    bridge.answers.popup_event_report = () => gate.promise;
    await act(async () => card(4).querySelector<HTMLButtonElement>('.pv-popup-close')!.click());
    await settle();
    expect(timeline()).toEqual(['stage', 'stage', 'dismissed 4']);
    expect(card(4)).not.toBeNull();
    await act(async () => gate.resolve(null));
    await settle();
    expect(timeline()).toEqual(['stage', 'stage', 'dismissed 4', 'dropped 4']);
    expect(view.container.querySelector('.pv-popup')).toBeNull();
    unwatch();
  });

  it('expires a popup after its time, not counting the time the pointer rests on it', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    await mount();
    await act(async () => void s().syncManagedPopups([managed(4, { ttlMs: 2000 }), managed(5)]));
    await settle();
    await settle(500);
    await act(async () => card(4).dispatchEvent(new MouseEvent('mouseover', { bubbles: true })));
    await settle(5000);
    expect(timeline()).toEqual(['stage']);
    await act(async () => card(4).dispatchEvent(new MouseEvent('mouseout', { bubbles: true, relatedTarget: document.body })));
    await settle(1400);
    expect(timeline()).toEqual(['stage']);
    await settle(200);
    expect(timeline()).toEqual(['stage', 'stage', 'expired 4']);
    await settle();
    expect(card(4)).toBeNull();
    expect(card(5)).not.toBeNull();
  });

  it('sends an action from inside a managed popup to the session that showed it', async () => {
    await mount();
    await act(async () => void s().syncManagedPopups([managed(9, { html: '<button data-action="ack" data-value="1">ok</button>' })]));
    await act(flush);
    const body = card(9).querySelector('[data-plugin-id]')!.shadowRoot!;
    await act(async () => void body.querySelector('button')!.dispatchEvent(new MouseEvent('click', { bubbles: true, composed: true })));
    expect(bridge.commands('plugin_action').map((c) => c.args)).toEqual([
      { pluginId: 'p', tileId: 't', action: 'ack', value: '1', popupInstanceId: 9 },
    ]);
  });

  it('measures again after each staged change, even at the same size', async () => {
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({
      x: 0, y: 0, left: 0, top: 0, right: 360, bottom: 80, width: 360, height: 80, toJSON: () => ({}),
    } as DOMRect);
    await mount();
    const measures = () => bridge.commands('set_notification_measure').map((c) => (c.args.measure as { popup: unknown }).popup);
    await act(async () => void s().syncManagedPopups([managed(4)]));
    await act(flush);
    const size = { width: 360, height: 80 };
    expect(measures()).toEqual([null, size]);
    await act(async () => void s().syncManagedPopups([managed(4, { html: 'same size' })]));
    await act(flush);
    expect(bridge.commands('stage_notification_update')).toHaveLength(2);
    expect(measures()).toEqual([null, size, size]);
  });
});
