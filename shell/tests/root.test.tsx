import { describe, expect, it } from 'vitest';
import { act } from 'react';
import { Root } from '../src/views/Root';
import { initialShellState, shellStore } from '../src/store';
import type { WindowRole } from '../src/ipc/contract';
import { mountPerTest } from './reactRoot';

const view = mountPerTest({
  setUp() {
    shellStore.setState(initialShellState());
    shellStore.setState({ openFlyout: 'plugin:demo:clock', flyoutMode: 'pinned' });
  },
});

describe('language changes', () => {
  it.each([
    ['bar', true],
    ['notifications', true],
    ['overlay', false],
  ] as Array<[WindowRole, boolean]>)('the %s tree remounts: %s', async (role, remounts) => {
    let mounted = 0;
    await act(async () => view.root.render(<Root role={role} onMounted={() => mounted++} />));
    const before = view.container.firstElementChild;
    expect(before).not.toBeNull();
    expect(mounted).toBeGreaterThan(0);
    await act(async () => shellStore.getState().bumpLocaleVersion());
    expect(view.container.firstElementChild === before).toBe(!remounts);
  });
});
