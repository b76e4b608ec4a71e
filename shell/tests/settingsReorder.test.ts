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

describe('drag along the bar', () => {
  function row(n: number) {
    container = document.createElement('div');
    for (let i = 0; i < n; i++) {
      const item = document.createElement('button');
      item.setAttribute('data-reorder-index', String(i));
      // 40 px items 8 px apart.
      item.getBoundingClientRect = () => ({ left: i * 48, width: 40, top: 0, height: 30, right: i * 48 + 40, bottom: 30, x: i * 48, y: 0, toJSON: () => ({}) });
      container.append(item);
    }
    container.getBoundingClientRect = () => ({ left: 0, width: n * 48 - 8, top: 0, height: 30, right: n * 48 - 8, bottom: 30, x: 0, y: 0, toJSON: () => ({}) });
    document.body.append(container);
    detach = attachReorderList(container, { count: n, onReorder, axis: 'x', markerClass: 'bar-marker', sourceClass: 'bar-source' });
  }
  const item = (i: number) => container.children[i] as HTMLElement;

  it('drags an item by any point of it to the right; the neighbours make way by item and gap', () => {
    row(3);
    const down = pointer('pointerdown', { x: 20, y: 15 });
    item(0).dispatchEvent(down);
    // The press stays the item's: a click without a move is still a click.
    expect(down.defaultPrevented).toBe(false);
    container.dispatchEvent(pointer('pointermove', { x: 30, y: 15 }));
    // Its right edge passes the last item's centre: it goes last.
    container.dispatchEvent(pointer('pointermove', { x: 140, y: 15 }));
    frame();
    expect(item(0).classList.contains('bar-source')).toBe(true);
    expect(item(1).style.transform).toBe('translateX(-48px)');
    expect(item(2).style.transform).toBe('translateX(-48px)');
    expect((document.querySelector('.bar-marker') as HTMLElement).style.height).toBe('30px');
    container.dispatchEvent(pointer('pointerup', { x: 140, y: 15, buttons: 0 }));
    expect(onReorder).toHaveBeenCalledWith(0, 2);
    // The release's click does not reach the item it ended over.
    const click = vi.fn();
    item(2).addEventListener('click', click);
    item(2).dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(click).not.toHaveBeenCalled();
    frame();
    item(2).dispatchEvent(new MouseEvent('click', { bubbles: true }));
    expect(click).toHaveBeenCalledTimes(1);
  });

  it('reaches the first place from the last', () => {
    row(3);
    item(2).dispatchEvent(pointer('pointerdown', { x: 110, y: 15 }));
    container.dispatchEvent(pointer('pointermove', { x: 100, y: 15 }));
    container.dispatchEvent(pointer('pointermove', { x: 0, y: 15 }));
    frame();
    container.dispatchEvent(pointer('pointerup', { x: 0, y: 15, buttons: 0 }));
    expect(onReorder).toHaveBeenCalledWith(2, 0);
  });

  it('measures the items once the drag has begun: a start that resizes them moves the neighbours by their new size', () => {
    row(3);
    // At the start the first item shrinks to 30 px and the others follow, 8 px apart.
    const onStart = vi.fn(() => {
      for (let i = 0; i < 3; i++) {
        item(i).getBoundingClientRect = () => ({ left: i * 38, width: 30, top: 0, height: 30, right: i * 38 + 30, bottom: 30, x: i * 38, y: 0, toJSON: () => ({}) });
      }
    });
    detach();
    detach = attachReorderList(container, { count: 3, onReorder, axis: 'x', markerClass: 'bar-marker', sourceClass: 'bar-source', onStart });
    item(0).dispatchEvent(pointer('pointerdown', { x: 20, y: 15 }));
    container.dispatchEvent(pointer('pointermove', { x: 30, y: 15 }));
    expect(onStart).toHaveBeenCalledTimes(1);
    container.dispatchEvent(pointer('pointermove', { x: 110, y: 15 }));
    frame();
    expect(item(1).style.transform).toBe('translateX(-38px)');
    expect(item(2).style.transform).toBe('translateX(-38px)');
    container.dispatchEvent(pointer('pointerup', { x: 110, y: 15, buttons: 0 }));
    expect(onReorder).toHaveBeenCalledWith(0, 2);
  });

  it('ends with a release that reaches another element than the row', () => {
    row(3);
    item(0).dispatchEvent(pointer('pointerdown', { x: 20, y: 15 }));
    container.dispatchEvent(pointer('pointermove', { x: 70, y: 15 }));
    frame();
    expect(document.querySelector('.bar-marker')).not.toBeNull();
    document.body.dispatchEvent(pointer('pointerup', { x: 70, y: 200, buttons: 0 }));
    expect(document.querySelector('.bar-marker')).toBeNull();
    expect(shellStore.getState().reordering).toBe(false);
    expect(onReorder).toHaveBeenCalledWith(0, 1);
  });

  it('ignores a vertical move along a row', () => {
    row(3);
    item(2).dispatchEvent(pointer('pointerdown', { x: 110, y: 5 }));
    container.dispatchEvent(pointer('pointermove', { x: 110, y: 25 }));
    frame();
    container.dispatchEvent(pointer('pointerup', { x: 110, y: 25, buttons: 0 }));
    expect(onReorder).not.toHaveBeenCalled();
  });
});
