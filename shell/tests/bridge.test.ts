import { afterEach, describe, expect, it } from 'vitest';
import { nativeBridge, resetBridgeForTests } from '../src/ipc/bridge';
import { FakeBridge } from './fakeBridge';

afterEach(() => {
  resetBridgeForTests();
  delete window.__PLIVOR__;
});

describe('claiming the host bridge', () => {
  it('keeps the bridge the host hands out once', () => {
    resetBridgeForTests();
    const bridge = new FakeBridge('bar');
    // As the host defines it: the first read takes it, the global disappears.
    Object.defineProperty(window, '__PLIVOR__', {
      configurable: true,
      get() {
        delete window.__PLIVOR__;
        return bridge;
      },
    });
    expect(nativeBridge()).toBe(bridge);
    expect(window.__PLIVOR__).toBeUndefined();
    expect(nativeBridge()).toBe(bridge);
  });
});
