import { act, createRef } from 'react';
import { createRoot } from 'react-dom/client';
import { expect, it } from 'vitest';
import { drawKitIcon } from '../src/plugins/kitIcons';
import { OverlayMenu } from '../src/views/OverlayMenu';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

it('draws menu icons from the kit table and nothing for other names', () => {
  const el = document.createElement('div');
  document.body.append(el);
  const root = createRoot(el);
  const command = { type: 'open-settings' as const };
  const items = [
    { id: 'a', label: 'Remove', icon: 'trash-2', command },
    { id: 'b', label: 'Odd', icon: 'no-such', command },
    { id: 'c', label: 'More', icon: 'settings', items: [] },
  ];
  act(() => root.render(<OverlayMenu generation={1} items={items} anchor={{ x: 10, y: 10 }} onClose={() => undefined} menuRef={createRef()} />));
  const [remove, odd, more] = Array.from(el.querySelectorAll('.pv-menu-item'));
  expect(remove.querySelector('.pv-menu-icon')!.innerHTML).toBe(drawKitIcon('trash-2').outerHTML);
  expect(remove.textContent).toBe('Remove');
  expect(odd.querySelector('svg')).toBeNull();
  expect(more.querySelector('.pv-menu-icon svg')).not.toBeNull();
  act(() => root.unmount());
  el.remove();
});
