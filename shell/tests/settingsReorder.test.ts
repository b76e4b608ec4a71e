import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { attachReorderList, dropTarget } from '../src/settings/reorder';
import { initialShellState, shellStore } from '../src/store';

function pointer(type: string, init: { x?: number; y: number; buttons?: number; button?: number }) {
  const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: init.x ?? 10, clientY: init.y, button: init.button ?? 0, buttons: init.buttons ?? 1 });
  Object.defineProperty(e, 'pointerId', { value: 7 });
  return e;
}

let container: HTMLElement;
let detach: () => void;
const onReorder = vi.fn();

function list(n: number) {
  container = document.createElement('ul');
  for (let i = 0; i < n; i++) {
    const li = document.createElement('li');
    li.setAttribute('data-reorder-index', String(i));
    li.innerHTML = '<span data-drag-handle=""></span>';
    li.getBoundingClientRect = () => ({ top: i * 30, height: 30, left: 0, width: 200, bottom: i * 30 + 30, right: 200, x: 0, y: i * 30, toJSON: () => ({}) });
    container.append(li);
  }
  container.getBoundingClientRect = () => ({ top: 0, height: n * 30, left: 0, width: 200, bottom: n * 30, right: 200, x: 0, y: 0, toJSON: () => ({}) });
  document.body.append(container);
  detach = attachReorderList(container, { count: n, onReorder });
}
const handle = (i: number) => container.children[i].querySelector('[data-drag-handle]')!;
const frame = () => vi.advanceTimersByTime(20);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'setTimeout'] });
  shellStore.setState(initialShellState());
  onReorder.mockReset();
});
afterEach(() => {
  detach();
  container.remove();
  vi.useRealTimers();
});

describe('drag to reorder', () => {
  it('moves the first row below the third', () => {
    list(4);
    handle(0).dispatchEvent(pointer('pointerdown', { y: 15 }));
    container.dispatchEvent(pointer('pointermove', { y: 40 }));
    expect(shellStore.getState().reordering).toBe(true);
    // Grabbed 40 px below the row's top when the drag started: the row's centre ends at 80.
    container.dispatchEvent(pointer('pointermove', { y: 105 }));
    frame();
    expect(document.querySelector('.settings-drop-marker')).not.toBeNull();
    expect((container.children[1] as HTMLElement).style.transform).toBe('translateY(-30px)');
    container.dispatchEvent(pointer('pointerup', { y: 105, buttons: 0 }));
    expect(onReorder).toHaveBeenCalledWith(0, 2);
    expect(document.querySelector('.settings-drop-marker')).toBeNull();
    expect(shellStore.getState().reordering).toBe(false);
  });

  it('changes nothing for a move of 5 px', () => {
    list(3);
    handle(1).dispatchEvent(pointer('pointerdown', { y: 45 }));
    container.dispatchEvent(pointer('pointermove', { y: 50 }));
    frame();
    container.dispatchEvent(pointer('pointerup', { y: 50, buttons: 0 }));
    expect(onReorder).not.toHaveBeenCalled();
    expect(shellStore.getState().reordering).toBe(false);
  });

  it('ignores a drag whose list gained a row', () => {
    list(3);
    const extra = container.children[2].cloneNode(true);
    handle(0).dispatchEvent(pointer('pointerdown', { y: 15 }));
    container.append(extra);
    container.dispatchEvent(pointer('pointermove', { y: 80 }));
    frame();
    container.dispatchEvent(pointer('pointerup', { y: 80, buttons: 0 }));
    expect(onReorder).not.toHaveBeenCalled();
  });

  it('restores every row on Escape and reorders nothing', () => {
    list(3);
    handle(0).dispatchEvent(pointer('pointerdown', { y: 15 }));
    container.dispatchEvent(pointer('pointermove', { y: 80 }));
    frame();
    const esc = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    window.dispatchEvent(esc);
    expect(esc.defaultPrevented).toBe(true);
    container.dispatchEvent(pointer('pointerup', { y: 80, buttons: 0 }));
    expect(onReorder).not.toHaveBeenCalled();
    expect([...container.children].map((r) => (r as HTMLElement).style.transform)).toEqual(['', '', '']);
    expect(container.hasAttribute('data-reordering')).toBe(false);
  });

  it('drops after the source one place earlier', () => {
    expect([dropTarget(0, 3), dropTarget(2, 0), dropTarget(1, 1)]).toEqual([2, 0, 1]);
  });
});
