import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act } from 'react';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { PopupStack } from '../src/views/NotificationsView';
import { initialShellState, shellStore } from '../src/store';
import { deferred, FakeBridge, flush, install } from './fakeBridge';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: FakeBridge;
let container: HTMLElement;
let root: ReactRoot;
beforeEach(() => {
  shellStore.setState(initialShellState());
  shellStore.setState({ popups: { ...shellStore.getState().popups, enabled: true } });
  bridge = new FakeBridge('notifications');
  install(bridge);
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  install(null);
});

const shown = () => [...container.querySelectorAll('.pv-popup span')].map((e) => e.textContent);
const enqueue = (html: string) => shellStore.getState().enqueuePopup({ pluginId: 'p', tileId: 't', html });

describe('the popup stack stages the window before it changes', () => {
  it('follows a new popup only once the window was concealed, and stages a dismissal once', async () => {
    await act(async () => root.render(<PopupStack />));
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
      container.querySelector('button')!.click();
      await flush();
    });
    expect(bridge.commands('stage_notification_update')).toHaveLength(2);
    expect(shown()).toEqual([]);
  });

  it('still shows the change when staging fails', async () => {
    await act(async () => root.render(<PopupStack />));
    bridge.answers.stage_notification_update = () => Promise.reject(new Error('no window'));
    await act(async () => {
      enqueue('late');
      await flush();
    });
    expect(shown()).toEqual(['late']);
  });
});
