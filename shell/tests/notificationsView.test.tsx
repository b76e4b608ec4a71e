import { describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { NotificationsView, PopupStack } from '../src/views/NotificationsView';
import { initialShellState, shellStore } from '../src/store';
import { deferred, FakeBridge, flush, install } from './fakeBridge';
import { mountPerTest } from './reactRoot';
import { UpdateCard } from '../src/views/UpdateCard';
import { setLocaleCatalog } from '../src/locale/locale';
import englishFile from '../../resources/locales/en.json';
import germanFile from '../../resources/locales/de.json';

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

const offer = { version: '9.0.0', notes: 'Faster tiles.', date: '2026-12-01', installer: 'app' as const };

describe('the notifications window with nothing to show', () => {
  it('measures again after a staged update change, so an empty window is hidden, and reports no drawn part', async () => {
    await act(async () => view.root.render(<NotificationsView onMounted={() => {}} />));
    await act(async () => flush());
    const measures = () => bridge.commands('set_notification_measure');
    const before = measures().length;
    expect(measures().at(-1)?.args.measure).toMatchObject({ popup: null, notice: null });
    // The update snapshot conceals the window and then changes the state; a dismissed offer has no card.
    await act(async () => {
      shellStore.setState({ updateChannel: 'app', updateOffer: offer, dismissedUpdateVersion: '9.0.0' });
      await flush();
    });
    expect(measures().length).toBe(before + 1);
    expect(measures().at(-1)?.args.measure).toMatchObject({ popup: null, notice: null });
    expect(bridge.commands('set_input_shape').at(-1)?.args).toEqual({ rects: [] });
  });

  it('measures again at a new corner, so that the cards already shown move there', async () => {
    await act(async () => view.root.render(<NotificationsView onMounted={() => {}} />));
    await act(async () => flush());
    const measures = () => bridge.commands('set_notification_measure').length;
    const before = measures();
    await act(async () => {
      shellStore.getState().setPopups({ ...shellStore.getState().popups, position: 'top-left' });
      await flush();
    });
    expect(measures()).toBe(before + 1);
    expect(view.container.querySelector('.pv-popups')?.classList.contains('pv-top')).toBe(true);
  });
});

describe('the update card', () => {
  const card = () => view.container.querySelector<HTMLElement>('.pv-update-card');
  const button = (name: string) =>
    [...(card()?.querySelectorAll('button') ?? [])].find((b) => b.textContent === name || b.getAttribute('aria-label') === name);

  it('shows the offer in the stack, measured, and asks the bar for details, install and dismiss', async () => {
    await act(async () => view.root.render(<NotificationsView onMounted={() => {}} />));
    await act(async () => flush());
    // jsdom lays nothing out: the stack is as large as a drawn card would make it.
    const box = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue(new DOMRect(0, 0, 360, 120));
    await act(async () => {
      shellStore.setState({ updateChannel: 'app', updateOffer: offer, updateStatus: { state: 'available', ...offer } });
      await flush();
    });
    expect(card()?.textContent).toContain('Version 9.0.0 is available.');
    expect(card()?.textContent).toContain('Faster tiles.');
    expect(bridge.commands('set_notification_measure').at(-1)?.args).toMatchObject({ measure: { popup: { width: 360, height: 120 } } });
    box.mockRestore();
    for (const name of ['Details', 'Install now', 'Dismiss']) {
      await act(async () => {
        button(name)!.click();
        await flush();
      });
    }
    expect(bridge.emitted.filter((e) => e.event === 'app-update-action')).toEqual([
      { event: 'app-update-action', payload: { action: 'details' }, target: 'bar' },
      { event: 'app-update-action', payload: { action: 'install', version: '9.0.0' }, target: 'bar' },
      { event: 'app-update-action', payload: { action: 'dismiss', version: '9.0.0' }, target: 'bar' },
    ]);
  });

  it.each([
    ['no installer: no install button', { updateOffer: { ...offer, installer: null } }, ['Details']],
    ['terms still to accept', { legalRequired: true }, null],
    ['downloading', { updateStatus: { state: 'downloading', version: '9.0.0', received: 1, total: null } }, null],
    ['handed off', { updateStatus: { state: 'handedOff', version: '9.0.0', path: '/p', opened: true } }, null],
    ['the store updates plivor', { updateChannel: 'store' }, null],
  ] as const)('%s', async (_name, change, buttons) => {
    await act(async () => view.root.render(<PopupStack />));
    await act(async () => {
      shellStore.setState({ updateChannel: 'app', updateOffer: offer, ...(change as object) });
      await flush();
    });
    const names = buttons === null ? null : [...card()!.querySelectorAll('.pv-update-actions button')].map((b) => b.textContent);
    expect(card() === null ? null : names).toEqual(buttons);
  });
});

describe('the update card in every catalog', () => {
  // One action, one word: the card's install button says what the About page's does.
  it.each([['en', englishFile], ['de', germanFile]])('%s', async (_, catalog) => {
    setLocaleCatalog(catalog as Record<string, string>);
    try {
      shellStore.setState({ updateOffer: offer });
      await act(async () => view.root.render(<UpdateCard />));
      const words = [...view.container.querySelectorAll('button')].map((b) => b.textContent);
      expect(words).toEqual([(catalog as Record<string, string>)['settings.update.details'], (catalog as Record<string, string>)['settings.update.install'], '\u00d7']);
    } finally {
      setLocaleCatalog({});
    }
  });
});
