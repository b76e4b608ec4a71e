// An open flyout follows its tile: when the tile's box in the bar window changes (it grew, a
// neighbour grew or left, the window was resized around it), the host places the flyout beside
// it again, its content as it is.
import type { Trigger } from '../ipc/payloads';
import { invokeSerial } from '../ipc/wrappers';
import { startPageReporter, type PageReporter } from '../boot/reporter';
import { shellStore } from '../store';
import { isVisibleRect } from '../store/flyout/slice';
import { rectOf, triggerOf } from './tileFlyout';

interface Follow {
  tileId: string;
  opened: Trigger;  // where the flyout was opened: that open told the host
  trigger: Trigger;
}

const same = (a: Trigger, b: Trigger) => a.x === b.x && a.y === b.y && a.w === b.w && a.h === b.h;

function tileOf(key: string): Element | null {
  for (const el of Array.from(document.querySelectorAll('[data-bar-tile]'))) {
    if (el.getAttribute('data-tile-id') === key) return el;
  }
  return null;
}

export function startFlyoutFollow(): PageReporter {
  // Whether the open flyout was moved since it opened: until then its box at the open is news
  // to nobody.
  let open = '';
  let moved = false;
  return startPageReporter<Follow>({
    watched: '[data-bar-dock], [data-bar-tile]',
    compute: () => {
      const { openFlyout, triggerRect } = shellStore.getState();
      if (openFlyout === null || triggerRect === null) return null;
      const el = tileOf(openFlyout);
      const rect = el ? rectOf(el) : null;
      if (!rect || !isVisibleRect(rect)) return null;
      return { tileId: openFlyout, opened: triggerOf(triggerRect), trigger: triggerOf(rect) };
    },
    send: ({ tileId, opened, trigger }) => {
      const key = JSON.stringify([tileId, opened]);
      if (key !== open) {
        open = key;
        moved = false;
      }
      if (!moved && same(opened, trigger)) return Promise.resolve();
      moved = true;
      return invokeSerial('move_flyout', { tileId, trigger });
    },
  });
}
