import { afterEach, beforeEach } from 'vitest';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface MountedView {
  container: HTMLElement;
  root: Root;
}

// A React root in a fresh container for every test of the calling scope, unmounted after it.
// `setUp` runs before the root is made, `tearDown` once it is gone.
export function mountPerTest(hooks: { setUp?: () => void; tearDown?: () => void } = {}): MountedView {
  const view = {} as MountedView;
  beforeEach(() => {
    hooks.setUp?.();
    view.container = document.createElement('div');
    document.body.append(view.container);
    view.root = createRoot(view.container);
  });
  afterEach(() => {
    act(() => view.root.unmount());
    view.container.remove();
    hooks.tearDown?.();
  });
  return view;
}
