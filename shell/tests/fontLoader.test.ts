import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import {
  ensureGoogleFont,
  fontLoadState,
  fontStack,
  googleFontId,
  resetFontLoaderForTests,
  withLoadedFamily,
  withoutFamilies,
} from '../src/fonts/fontLoader';
import { applyThemeTokens, resetApplierForTests } from '../src/theme/applier';
import { FakeBridge, flush, install } from './fakeBridge';

let bridge: FakeBridge;
beforeEach(() => {
  resetFontLoaderForTests();
  resetApplierForTests();
  document.documentElement.removeAttribute('style');
  bridge = new FakeBridge('bar');
  install(bridge);
  configureWrappersForTests({ now: () => 0 });
});
afterEach(() => install(null));

const token = (name: string) => document.documentElement.style.getPropertyValue(name);

describe('font names', () => {
  it.each([
    [fontStack('ui-monospace', 'sans'), 'ui-monospace'],
    [fontStack('Caveat', 'sans', 'handwriting'), '"Caveat", cursive'],
    [fontStack('Fraunces', 'sans', 'display'), '"Fraunces", sans-serif'],
    [fontStack('Space Mono', 'sans', 'monospace'), '"Space Mono", monospace'],
    [fontStack('Odd "Name"', 'mono'), '"Odd \\"Name\\"", monospace'],
    [googleFontId(' google: roboto-flex '), null],
    [googleFontId('google: roboto-flex '), 'roboto-flex'],
    [googleFontId('google:   '), null],
    [googleFontId('Google:x'), null],
    [withLoadedFamily('Roboto Flex', 'Roboto Flex', 'sans'), '"Roboto Flex", sans-serif'],
    [withLoadedFamily('Roboto Flex', 'Roboto Flex', 'mono'), '"Roboto Flex", monospace'],
    [withLoadedFamily('Inter', "'Other', system-ui, sans-serif", 'sans'), '"Inter", system-ui, sans-serif'],
  ])('%j', (actual, expected) => {
    expect(actual).toBe(expected);
  });
});

describe('families this machine cannot draw', () => {
  const gone = new Set(['segoe ui', 'roboto', '-apple-system', 'a, b', 'system-ui']);
  it.each([
    ["system-ui, -apple-system, 'Segoe UI', Roboto, 'Noto Sans', sans-serif", "system-ui, 'Noto Sans', sans-serif"],
    ['"SEGOE UI",monospace', 'monospace'],
    ['"a, b", \'x\\\'s\', serif', "'x\\'s', serif"],
    ["'Segoe UI', Roboto", "'Segoe UI', Roboto"],
    ['Inter, sans-serif', 'Inter, sans-serif'],
  ])('%s', (stack, expected) => {
    expect(withoutFamilies(stack, gone)).toBe(expected);
  });

  it('leaves the judged families out of the applied font tokens, and keeps the lists when the host judged none', () => {
    bridge.unavailableFonts = ['Segoe UI', 'Cascadia Code'];
    install(bridge);
    const tokens = { '--pv-font-sans': "system-ui, 'Segoe UI', sans-serif", '--pv-font-mono': "'Cascadia Code', Menlo, monospace" };
    applyThemeTokens(tokens);
    expect(token('--pv-font-sans')).toBe('system-ui, sans-serif');
    expect(token('--pv-font-mono')).toBe('Menlo, monospace');
    resetApplierForTests();
    bridge.unavailableFonts = [];
    install(bridge);
    applyThemeTokens(tokens);
    expect(token('--pv-font-sans')).toBe(tokens['--pv-font-sans']);
  });
});

describe('Google font loading', () => {
  it('shares one request between both slots and rewrites both family tokens', async () => {
    bridge.answers.ensure_google_font = ({ id }) => ({ id, family: 'JetBrains Mono', faces: [] });
    applyThemeTokens({
      '--pv-font-sans': 'Whatever, sans-serif', '--pv-font-sans-source': 'google:jetbrains-mono',
      '--pv-font-mono': 'JetBrains Mono', '--pv-font-mono-source': 'google:jetbrains-mono',
    });
    await flush();
    expect(bridge.commands('ensure_google_font')).toHaveLength(1);
    expect(fontLoadState('jetbrains-mono')).toEqual({ status: 'ready' });
    expect(token('--pv-font-sans')).toBe('"JetBrains Mono", sans-serif');
    expect(token('--pv-font-mono')).toBe('"JetBrains Mono", monospace');
    await ensureGoogleFont('jetbrains-mono');
    expect(bridge.commands('ensure_google_font')).toHaveLength(1);
  });

  it('does not retry a failed font for the same tokens, but does after a change of the wanted set', async () => {
    bridge.answers.ensure_google_font = () => Promise.reject('Could not download caveat');
    const wantCaveat = { '--pv-font-sans': 'Caveat', '--pv-font-sans-source': 'google:caveat' };
    applyThemeTokens(wantCaveat);
    await flush();
    expect(fontLoadState('caveat')).toEqual({ status: 'error', error: 'Could not download caveat' });
    expect(token('--pv-font-sans')).toBe('Caveat');
    applyThemeTokens({ ...wantCaveat });
    await flush();
    expect(bridge.commands('ensure_google_font')).toHaveLength(1);
    applyThemeTokens({ '--pv-font-sans-source': 'system' });
    applyThemeTokens(wantCaveat);
    await flush();
    expect(bridge.commands('ensure_google_font')).toHaveLength(2);
    expect(bridge.commands('ui_log')[0].args).toMatchObject({ level: 'error', message: 'Could not download caveat' });
  });

  it('fails registration without FontFace and keeps the family token', async () => {
    bridge.answers.ensure_google_font = ({ id }) => ({ id, family: 'Noto Sans', faces: [{ family: 'Noto Sans', path: '/c/n.woff2', style: 'normal', weight: '400' }] });
    await expect(ensureGoogleFont('noto-sans')).rejects.toThrow('This webview cannot register local fonts; keep the system-font fallback active');
    expect(fontLoadState('noto-sans').status).toBe('error');
  });
});
