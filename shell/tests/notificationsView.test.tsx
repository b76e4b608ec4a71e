import { describe, expect, it } from 'vitest';
import { act } from 'react';
import { PopupStack } from '../src/views/NotificationsView';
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
