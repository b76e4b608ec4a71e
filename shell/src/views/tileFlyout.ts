// The bar's side of a tile's flyout: a click sends the plugin the action "tile" and opens the
// flyout pinned (or closes the tile's pinned flyout), a rest of the hover-peek delay opens it as
// a peek, and the peek closes once the pointer is neither on the tile nor inside the flyout. The
// overlay tells the bar where the pointer is with `overlay-pointer`; the host's pointer samples
// end every hover the page missed.
import type { Rect, Trigger } from '../ipc/payloads';
import { invokeSerial, reportFailure } from '../ipc/wrappers';
import { sendPluginAction } from '../plugins/pluginActions';
import { shellStore } from '../store';
import { splitTileKey } from './menuEntries';

// How long a peek waits for the pointer to reach the flyout (or come back) before it closes.
export const PEEK_LEAVE_GRACE_MS = 300;

export function rectOf(el: Element): Rect {
  const r = el.getBoundingClientRect();
  return { left: r.left, top: r.top, width: r.width, height: r.height };
}

export const triggerOf = (r: Rect): Trigger => ({
  x: Math.round(r.left),
  y: Math.round(r.top),
  w: Math.round(r.width),
  h: Math.round(r.height),
});

const st = () => shellStore.getState();

class TileFlyouts {
  private hovered: string | null = null;
  private peekTimer: ReturnType<typeof setTimeout> | null = null;
  private leaveTimer: ReturnType<typeof setTimeout> | null = null;
  private overlayInside = false;
  // The pinned flyout open when the press began: focus moving to the bar may have closed it
  // by the time the click arrives, and the click must still mean "close".
  private pressedOpen: string | null = null;
  // The generation the overlay was sent for the open peek, as the back end announced it.
  private peekGeneration: { key: string; generation: number } | null = null;

  get hoveredTile(): string | null {
    return this.hovered;
  }

  press(key: string): void {
    // Any press ends the rest: a right click's menu must not be covered by a peek.
    this.cancelPeek();
    const s = st();
    this.pressedOpen = s.openFlyout === key && s.flyoutMode === 'pinned' ? key : null;
  }

  click(key: string, el: Element, hasFlyout: boolean): void {
    const wasOpen = this.pressedOpen === key;
    this.pressedOpen = null;
    this.cancelPeek();
    // Every click that reaches a tile tells its plugin, flyout or not: a plugin refreshes the
    // flyout's content or counts its opens from it.
    const ids = splitTileKey(key);
    if (ids) sendPluginAction(ids.pluginId, ids.tileId, 'tile');
    if (!hasFlyout) return;
    const s = st();
    if (wasOpen || (s.openFlyout === key && s.flyoutMode === 'pinned')) {
      s.closeFlyout();
      invokeSerial('close_flyout', {}).catch(reportFailure);
      return;
    }
    const rect = rectOf(el);
    if (!s.openPinnedFlyout(key, rect)) return;
    invokeSerial('open_flyout', { tileId: key, mode: 'pinned', trigger: triggerOf(rect) }).catch(reportFailure);
  }

  enter(key: string, el: Element, hasFlyout: boolean): void {
    this.hovered = key;
    if (this.leaveTimer !== null && this.isPeekOf(key)) this.cancelLeave();
    this.cancelPeek();
    const s = st();
    if (!hasFlyout || !s.effects.hoverPeek?.enabled || s.reordering || this.isPeekOf(key)) return;
    if (s.openFlyout !== null && s.flyoutMode === 'pinned') return;
    const delay = Number(s.effects.hoverPeek.delayMs) || 400;
    this.peekTimer = setTimeout(() => {
      this.peekTimer = null;
      if (this.hovered !== key || !el.isConnected || st().reordering) return;
      const rect = rectOf(el);
      st().peekFlyout(key, rect);
      if (!this.isPeekOf(key)) return;
      invokeSerial('open_flyout', { tileId: key, mode: 'peek', trigger: triggerOf(rect) }).catch(reportFailure);
    }, delay);
  }

  leave(key: string): void {
    if (this.hovered === key) this.hovered = null;
    this.cancelPeek();
    if (this.isPeekOf(key)) this.scheduleLeave();
  }

  /** The payload of `overlay-pointer`: whether the pointer is inside the flyout. */
  overlayPointer(inside: boolean): void {
    this.overlayInside = inside;
    if (inside) this.cancelLeave();
    else if (st().flyoutMode === 'peek') this.scheduleLeave();
  }

  /** A "surface-flyout" seen by the bar: remembers the peek's generation for its close. */
  flyoutDelivered(request: { generation: number; tileId: string; mode: string }): void {
    if (request.mode === 'peek') this.peekGeneration = { key: request.tileId, generation: request.generation };
  }

  /** A pointer event's composed path (innermost first): enters the tile it is over, if any,
   * and leaves the one it was over. */
  track(path: readonly EventTarget[]): void {
    const el = path.find((n): n is Element => n instanceof Element && n.hasAttribute('data-bar-tile')) ?? null;
    const key = el?.getAttribute('data-tile-id') ?? null;
    if (key === this.hovered) return;
    if (this.hovered !== null) this.leave(this.hovered);
    if (el && key !== null) this.enter(key, el, el.hasAttribute('data-tile-flyout'));
  }

  /** The pointer is no longer over the bar (null sample) or is over `under` now. */
  pointerSample(under: Element | null): void {
    const key = this.hovered;
    if (key === null) {
      if (under === null) this.cancelPeek();
      return;
    }
    const still = under?.closest(`[data-bar-tile]`)?.getAttribute('data-tile-id');
    if (still === key) return;
    this.leave(key);
  }

  /** A drag along the bar began: no flyout stays open for a tile that moves, and none opens while
   * the pointer passes over the others. */
  /** `wasOpen`: the flyout open before the drag; the store's start of a reorder already forgot it,
   * the host has not. */
  dragStarted(wasOpen: string | null): void {
    this.cancelPeek();
    this.cancelLeave();
    this.overlayInside = false;
    this.pressedOpen = null;
    if (wasOpen === null && st().openFlyout === null) return;
    st().closeFlyout();
    invokeSerial('close_flyout', {}).catch(reportFailure);
  }

  reset(): void {
    this.cancelPeek();
    this.cancelLeave();
    this.hovered = null;
    this.overlayInside = false;
    this.pressedOpen = null;
    this.peekGeneration = null;
  }

  private isPeekOf(key: string): boolean {
    const s = st();
    return s.openFlyout === key && s.flyoutMode === 'peek';
  }

  private cancelPeek(): void {
    if (this.peekTimer !== null) clearTimeout(this.peekTimer);
    this.peekTimer = null;
  }

  private cancelLeave(): void {
    if (this.leaveTimer !== null) clearTimeout(this.leaveTimer);
    this.leaveTimer = null;
  }

  private scheduleLeave(): void {
    this.cancelLeave();
    this.leaveTimer = setTimeout(() => {
      this.leaveTimer = null;
      const s = st();
      const key = s.openFlyout;
      if (key === null || s.flyoutMode !== 'peek' || this.overlayInside || this.hovered === key) return;
      s.closePeek(key);
      const known = this.peekGeneration?.key === key ? this.peekGeneration.generation : undefined;
      invokeSerial('close_flyout', known === undefined ? {} : { generation: known }).catch(reportFailure);
    }, PEEK_LEAVE_GRACE_MS);
  }
}

export const tileFlyouts = new TileFlyouts();
