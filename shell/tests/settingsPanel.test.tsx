import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act } from 'react';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import SettingsPanel from '../src/views/SettingsPanel';
import { initialShellState, shellStore } from '../src/store';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: ReactRoot;
let visibility: DocumentVisibilityState = 'hidden';
beforeEach(() => {
  shellStore.setState(initialShellState());
  vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => visibility);
  HTMLImageElement.prototype.decode = () => Promise.resolve();
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
  vi.restoreAllMocks();
});

const logoMask = () => (container.querySelector('[data-plivor-logo]') as HTMLElement).style.getPropertyValue('mask');

describe('settings logo', () => {
  it('is loaded when the hidden window is first shown, then drawn through its mask', async () => {
    visibility = 'hidden';
    await act(async () => root.render(<SettingsPanel />));
    expect(logoMask()).toBe('');
    visibility = 'visible';
    await act(async () => document.dispatchEvent(new Event('visibilitychange')));
    expect(logoMask()).toContain('plivor-logo');
  });

  it('is drawn at once in a window already on screen', async () => {
    visibility = 'visible';
    await act(async () => root.render(<SettingsPanel />));
    expect(logoMask()).toContain('plivor-logo');
  });
});
