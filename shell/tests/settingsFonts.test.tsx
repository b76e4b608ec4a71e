import { describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { ColorsPage } from '../src/settings/pages/ColorsPage';
import { initialShellState, shellStore } from '../src/store';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { resetWriterForTests } from '../src/settings/writer';
import { resetFontLoaderForTests, startWantedFontLoads } from '../src/fonts/fontLoader';
import { mountPerTest } from './reactRoot';
import { deferred, FakeBridge, install } from './fakeBridge';

const theme = (name: string) => ({ name, source: 'bundled', active: false, colors: { accent: '#f5c518', accent2: '#d9a400', surface: '#151617', text: '#f2f2f2' }, fonts: { sans: { family: 'system-ui', source: 'system' }, mono: { family: 'monospace', source: 'system' } } });
const GOOGLE = { id: 'inter', family: 'Inter', category: 'sans-serif', monospaced: false, source: 'google', cached: false };

let bridge: FakeBridge;
let download = deferred<unknown>();
const view = mountPerTest({
  setUp() {
    shellStore.setState(initialShellState());
    bridge = new FakeBridge('settings');
    download = deferred<unknown>();
    bridge.answers = {
      list_themes: () => [theme('default'), { ...theme('paper'), colors: { accent: '#2f5fa8', accent2: '#24497f', surface: '#f4f2ed', text: '#2a2723' } }],
      font_list: (a) => (a.source === 'google' ? [GOOGLE] : [{ ...GOOGLE, id: 'system:dejavu', family: 'DejaVu Sans', source: 'system', cached: true }]),
      ensure_google_font: () => download.promise,
    };
    install(bridge);
    configureWrappersForTests({});
    resetWriterForTests();
    resetFontLoaderForTests();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  },
  tearDown() {
    vi.useRealTimers();
    install(null);
  },
});

const settle = async () => {
  for (let i = 0; i < 4; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(0)));
};
const button = (text: string) => [...view.container.querySelectorAll('button')].find((b) => b.textContent?.includes(text)) as HTMLButtonElement;

async function openGooglePicker() {
  await act(async () => view.root.render(<ColorsPage />));
  await settle();
  await act(async () => button('Change').click());
  await settle();
  await act(async () => button('Google Fonts').click());
  await settle();
}

describe('the font slot picker', () => {
  it('names each system family in the window face, with its look in a sample and only the category it knows', async () => {
    bridge.answers.font_list = () => [
      { id: 'system:symbols', family: 'Dingbat Symbols', category: 'sans-serif', monospaced: false, source: 'system', cached: true },
      { id: 'system:mono', family: 'Plain Mono', category: 'monospace', monospaced: true, source: 'system', cached: true },
    ];
    await act(async () => view.root.render(<ColorsPage />));
    await settle();
    await act(async () => button('Change').click());
    await settle();
    const options = [...view.container.querySelectorAll<HTMLElement>('.settings-font-option')];
    expect(options.map((o) => o.textContent)).toEqual(['Dingbat Symbols Aa', 'Plain Mono Aa Monospace']);
    for (const o of options) {
      expect((o.firstElementChild as HTMLElement).style.fontFamily).toBe('');
      expect(o.querySelector<HTMLElement>('.settings-font-sample')?.style.fontFamily).toBe(`"${o.firstElementChild?.textContent}"`);
    }
  });

  it('writes a downloaded font as the slot family with its source', async () => {
    await openGooglePicker();
    await act(async () => button('Inter').click());
    download.resolve({ id: 'inter', family: 'Inter', faces: [] });
    await settle();
    expect(shellStore.getState().appearance.tokens).toMatchObject({ '--pv-font-sans': '"Inter", sans-serif', '--pv-font-sans-source': 'google:inter' });
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(bridge.commands('update_config').map((c) => c.args.path)).toEqual(['appearance.tokens']);
  });

  it('writes nothing when the theme changed before the download ended', async () => {
    await openGooglePicker();
    await act(async () => button('Inter').click());
    await act(async () => shellStore.setState({ theme: 'paper' }));
    download.resolve({ id: 'inter', family: 'Inter', faces: [] });
    await settle();
    expect(shellStore.getState().appearance.tokens).toEqual({});
    await act(async () => void (await vi.advanceTimersByTimeAsync(300)));
    expect(bridge.commands('update_config')).toEqual([]);
  });
});

describe('a failed download', () => {
  const alert = () => view.container.querySelector('[role="alert"]')?.textContent ?? null;

  it('says so until another family is chosen, in the picker or elsewhere', async () => {
    await openGooglePicker();
    await act(async () => button('Inter').click());
    download.reject(new Error('offline'));
    await settle();
    expect(alert()).toContain('could not');
    await act(async () => button('System').click());
    await settle();
    await act(async () => button('DejaVu Sans').click());
    await settle();
    expect(alert()).toBeNull();
    // Another family set from outside the picker (a theme's page, an agent) ends it as well.
    download = deferred<unknown>();
    await act(async () => button('Change').click());
    await settle();
    await act(async () => button('Google Fonts').click());
    await settle();
    await act(async () => button('Inter').click());
    download.reject(new Error('offline'));
    await settle();
    expect(alert()).not.toBeNull();
    await act(async () => shellStore.getState().setAppearance({ ...shellStore.getState().appearance, tokens: { '--pv-font-sans': '"Noto Sans", sans-serif', '--pv-font-sans-source': 'system' } }));
    await settle();
    expect(alert()).toBeNull();
  });
});

describe('the font slot status', () => {
  const status = () => [...view.container.querySelectorAll('.pv-meta, .pv-warn')].map((p) => p.textContent).filter((x) => x && /device|Google|Downloading|installed/.test(x));
  const slotTokens = (tokens: Record<string, string>) => shellStore.setState((s) => ({ appearance: { ...s.appearance, tokens } }));

  it('asks the host whether a system family is installed and says so only once it answered', async () => {
    const answer = deferred<unknown>();
    bridge.answers.font_list = (a) => (a.query === 'Segoe UI' ? answer.promise : [{ ...GOOGLE, id: 'system:jetbrains', family: 'jetbrains mono', source: 'system' }]);
    slotTokens({ '--pv-font-sans': '"Segoe UI", sans-serif', '--pv-font-sans-source': 'system', '--pv-font-mono': '"JetBrains Mono", monospace' });
    await act(async () => view.root.render(<ColorsPage />));
    await settle();
    expect(bridge.commands('font_list').map((c) => c.args)).toEqual([
      { query: 'Segoe UI', source: 'system', limit: 100 },
      { query: 'JetBrains Mono', source: 'system', limit: 100, monospaced: true },
    ]);
    // Until the answer is in, nothing is claimed; the mono family matched ignoring case.
    expect(status()).toEqual(['Installed on this device', 'Installed on this device']);
    answer.resolve([{ ...GOOGLE, id: 'system:segoe-print', family: 'Segoe Print', source: 'system' }]);
    await settle();
    expect(status()).toEqual(['Not available on this device · fallback active', 'Installed on this device']);
  });

  it('checks no generic family and keeps the installed text when the check fails', async () => {
    bridge.answers.font_list = () => Promise.reject(new Error('font configuration gone'));
    slotTokens({ '--pv-font-sans': '"Gone Sans", sans-serif' });
    await act(async () => view.root.render(<ColorsPage />));
    await settle();
    expect(bridge.commands('font_list').map((c) => c.args.query)).toEqual(['Gone Sans']);
    expect(status()).toEqual(['Installed on this device', 'Installed on this device']);
  });

  it('shows the current Google font downloading, its failure with Try again, and the retried load', async () => {
    const tokens = { '--pv-font-sans': '"Inter", sans-serif', '--pv-font-sans-source': 'google:inter' };
    slotTokens(tokens);
    const first = deferred<unknown>();
    bridge.answers.ensure_google_font = () => first.promise;
    startWantedFontLoads(tokens);
    await act(async () => view.root.render(<ColorsPage />));
    await settle();
    expect(status()[0]).toBe('Downloading…');
    first.reject(new Error('fonts.gstatic.com did not answer'));
    await settle();
    const alert = view.container.querySelector('[role="alert"]')!;
    expect(alert.textContent).toContain('This font could not be installed. The previous font stays active.');
    expect(status()[0]).not.toBe('Google Font · stored locally');
    bridge.answers.ensure_google_font = () => download.promise;
    await act(async () => button('Try again').click());
    await settle();
    expect(bridge.commands('ensure_google_font')).toHaveLength(2);
    expect(status()[0]).toBe('Downloading…');
    download.resolve({ id: 'inter', family: 'Inter', faces: [] });
    await settle();
    expect(status()[0]).toBe('Google Font · stored locally');
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
    expect(bridge.commands('font_list')).toEqual([]);
  });

  it('offers Try again after a failed pick, which repeats the pick', async () => {
    await openGooglePicker();
    await act(async () => button('Inter').click());
    download.reject(new Error('refused'));
    await settle();
    expect(shellStore.getState().appearance.tokens).toEqual({});
    const again = deferred<unknown>();
    bridge.answers.ensure_google_font = () => again.promise;
    await act(async () => button('Try again').click());
    again.resolve({ id: 'inter', family: 'Inter', faces: [] });
    await settle();
    expect(shellStore.getState().appearance.tokens).toMatchObject({ '--pv-font-sans-source': 'google:inter' });
    expect(view.container.querySelector('[role="alert"]')).toBeNull();
  });
});

describe('a color row', () => {
  const type = async (input: HTMLInputElement, text: string) => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await act(async () => {
      setter.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
  };

  it('previews six typed digits at once and refuses five when the field is left', async () => {
    await act(async () => view.root.render(<ColorsPage />));
    await settle();
    const hex = view.container.querySelector('.settings-hex') as HTMLInputElement;
    await type(hex, 'A1B2C3');
    expect(shellStore.getState().appearance.tokens['--pv-accent']).toBe('#a1b2c3');
    const second = view.container.querySelectorAll('.settings-hex')[1] as HTMLInputElement;
    await type(second, '12345');
    await act(async () => second.dispatchEvent(new FocusEvent('focusout', { bubbles: true })));
    expect(view.container.querySelector('[role="alert"]')?.textContent).toBe('Enter a color as #RRGGBB.');
    expect(shellStore.getState().appearance.tokens['--pv-accent-2']).toBeUndefined();
  });

  it('keeps one option in the tab order and moves it with the arrow keys, wrapping', async () => {
    await act(async () => view.root.render(<ColorsPage />));
    await settle();
    const bar = view.container.querySelector('[role="toolbar"]')!;
    const options = () => [...bar.querySelectorAll('button')];
    expect(options().map((b) => b.tabIndex)).toEqual([0, -1, -1]);
    options()[0].focus();
    await act(async () => options()[0].dispatchEvent(new KeyboardEvent('keydown', { key: 'ArrowLeft', bubbles: true })));
    expect(document.activeElement).toBe(options()[2]);
    expect(options().map((b) => b.tabIndex)).toEqual([-1, -1, 0]);
    await act(async () => options()[2].dispatchEvent(new KeyboardEvent('keydown', { key: 'Home', bubbles: true })));
    expect(document.activeElement).toBe(options()[0]);
  });
});
