import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { act } from 'react';
import { createRoot, type Root as ReactRoot } from 'react-dom/client';
import { Root } from '../src/views/Root';
import { initialShellState, shellStore } from '../src/store';
import type { WindowRole } from '../src/boot/role';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLElement;
let root: ReactRoot;
beforeEach(() => {
  shellStore.setState(initialShellState());
  shellStore.setState({ openFlyout: 'plugin:demo:clock', flyoutMode: 'pinned' });
  container = document.createElement('div');
  document.body.append(container);
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

describe('language changes', () => {
  it.each([
    ['bar', true],
    ['notifications', true],
    ['overlay', false],
  ] as Array<[WindowRole, boolean]>)('the %s tree remounts: %s', async (role, remounts) => {
    let mounted = 0;
    await act(async () => root.render(<Root role={role} onMounted={() => mounted++} />));
    const before = container.firstElementChild;
    expect(before).not.toBeNull();
    expect(mounted).toBeGreaterThan(0);
    await act(async () => shellStore.getState().bumpLocaleVersion());
    expect(container.firstElementChild === before).toBe(!remounts);
  });
});
