import { describe, expect, it } from 'vitest';
import { act } from 'react';
import { NotificationsView, PopupStack } from '../src/views/NotificationsView';
import { initialShellState, shellStore } from '../src/store';
import { deferred, FakeBridge, flush, install } from './fakeBridge';
import { mountPerTest } from './reactRoot';

let bridge: FakeBridge;
const view = mountPerTest({
  setUp() {
    shellStore.setState(initialShellState());
    shellStore.setState({ popups: { ...shellStore.getState().popups, enabled: true } });
    bridge = new FakeBridge('notifications');
    install(bridge);
  },
  tearDown: () => install(null),
});

// The plugin's HTML of each drawn popup, as its shadow root holds it.
const shown = () => [...view.container.querySelectorAll('.pv-popup [data-plugin-id]')].map((e) => e.shadowRoot?.querySelector('.pv-root')?.textContent);
const enqueue = (html: string) => shellStore.getState().enqueuePopup({ pluginId: 'p', tileId: 't', html });

describe('the popup stack stages the window before it changes', () => {
  it('follows a new popup only once the window was concealed, and stages a dismissal once', async () => {
    await act(async () => view.root.render(<PopupStack />));
    const gate = deferred<null>();
    bridge.answers.stage_notification_update = () => gate.promise;
    await act(async () => enqueue('first'));
    expect(bridge.commands('stage_notification_update')).toHaveLength(1);
    expect(shown()).toEqual([]);
    await act(async () => {
      gate.resolve(null);
      await flush();
    });
    expect(shown()).toEqual(['first']);

    bridge.answers = {};
    await act(async () => {
      view.container.querySelector('button')!.click();
      await flush();
    });
    expect(bridge.commands('stage_notification_update')).toHaveLength(2);
    expect(shown()).toEqual([]);
  });

  it('still shows the change when staging fails', async () => {
    await act(async () => view.root.render(<PopupStack />));
    bridge.answers.stage_notification_update = () => Promise.reject(new Error('no window'));
    await act(async () => {
      enqueue('late');
      await flush();
    });
    expect(shown()).toEqual(['late']);
  });
});

describe('the notifications window with nothing to show', () => {
  it('measures again after a staged update change, so an empty window is hidden, and reports no drawn part', async () => {
    await act(async () => view.root.render(<NotificationsView onMounted={() => {}} />));
    await act(async () => flush());
    const measures = () => bridge.commands('set_notification_measure');
    const before = measures().length;
    expect(measures().at(-1)?.args.measure).toMatchObject({ popup: null, notice: null });
    // The update snapshot conceals the window and then changes the state; no card is drawn.
    await act(async () => {
      shellStore.setState({ updateChannel: 'app', updateOffer: { version: '9.0.0', notes: null, date: '2026-12-01', installer: 'app' } });
      await flush();
    });
    expect(measures().length).toBe(before + 1);
    expect(measures().at(-1)?.args.measure).toMatchObject({ popup: null, notice: null });
    expect(bridge.commands('set_input_shape').at(-1)?.args).toEqual({ rects: [] });
  });
});
