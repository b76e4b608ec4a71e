import { describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import SettingsPanel from '../src/settings/SettingsPanel';
import { initialShellState, shellStore } from '../src/store';
import { mountPerTest } from './reactRoot';

let visibility: DocumentVisibilityState = 'hidden';
const realDecode = HTMLImageElement.prototype.decode;
const view = mountPerTest({
  setUp() {
    shellStore.setState(initialShellState());
    vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
    HTMLImageElement.prototype.decode = () => Promise.resolve();
  },
  tearDown() {
    vi.restoreAllMocks();
    HTMLImageElement.prototype.decode = realDecode;
  },
});

const logoMask = () => (view.container.querySelector('[data-plivor-logo]') as HTMLElement).style.getPropertyValue('mask');

describe('settings logo', () => {
  it('is loaded when the hidden window is first shown, then drawn through its mask', async () => {
    visibility = 'hidden';
    await act(async () => view.root.render(<SettingsPanel />));
    expect(logoMask()).toBe('');
    visibility = 'visible';
    await act(async () => document.dispatchEvent(new Event('visibilitychange')));
    expect(logoMask()).toContain('plivor-logo');
  });

  it('is drawn at once in a window already on screen', async () => {
    visibility = 'visible';
    await act(async () => view.root.render(<SettingsPanel />));
    expect(logoMask()).toContain('plivor-logo');
  });
});
