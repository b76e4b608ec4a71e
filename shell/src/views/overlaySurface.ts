// The overlay page's side of the measure-and-placement exchange: it keeps what the back end
// opened (flyout, menu, tooltip), reports what it rendered with the measure commands, and
// places each part where the placement events say. Commands go out one after another.
import { listen, listenGroup } from '../ipc/events';
import type { Events, FlyoutRequest } from '../ipc/contract';
import type { PluginUiItem, Trigger } from '../ipc/payloads';
import { invokeCommand, invokeSerial, reportFailure } from '../ipc/wrappers';
import { createDoorbell } from '../store/subscriptions';
import { paintedRects, startPaintedReporter } from '../boot/paintedShape';
import { flyoutMeasure, menuMeasure, tooltipMeasure } from './overlayMeasures';

export interface FlyoutContent {
  hover: string | null;
  flyout: string | null;
}

export interface OverlaySurfaceState {
  flyout: FlyoutRequest | null;
  content: FlyoutContent;
  flyoutAt: Events['overlay-placement'] | null;
  // The newest flyout generation this page accepted, shown or since closed.
  seen: number;
  // Counts the times the flyout lost its placement and must be measured again.
  epoch: number;
  closing: boolean;
  menu: Events['surface-menu'] | null;
  menuAt: Events['menu-placement'] | null;
  tooltip: Events['surface-tooltip'] | null;
  tooltipAt: Events['tooltip-placement'] | null;
}

export const noContent = (): FlyoutContent => ({ hover: null, flyout: null });

export const emptyOverlay = (): OverlaySurfaceState => ({
  flyout: null,
  content: noContent(),
  flyoutAt: null,
  seen: -1,
  epoch: 0,
  closing: false,
  menu: null,
  menuAt: null,
  tooltip: null,
  tooltipAt: null,
});

/** The page's own happenings besides the back end's events. */
export type OverlayEvent =
  | { name: keyof Events; payload: unknown }
  | { name: 'plugin-ui-item'; payload: PluginUiItem }
  | { name: 'flyout-closing'; payload: number };

type Box = { width: number; height: number };

const text = (v: unknown): string | null => (typeof v === 'string' ? v : null);

/** A "surface-flyout" is stale when older than what the page shows, or of the same generation
 * while the page shows no flyout or one of another tile. */
export function isStaleFlyout(s: OverlaySurfaceState, f: FlyoutRequest): boolean {
  if (s.flyout) return f.generation < s.flyout.generation || (f.generation === s.flyout.generation && f.tileId !== s.flyout.tileId);
  return f.generation <= s.seen;
}

function acceptFlyout(s: OverlaySurfaceState, f: Events['surface-flyout']): OverlaySurfaceState {
  if (isStaleFlyout(s, f)) return s;
  const same = s.flyout?.generation === f.generation;
  const content = f.content ? { hover: text(f.content.hover), flyout: text(f.content.flyout) } : same ? s.content : noContent();
  // The back end drops its placement only for a pin that replaces the content; a replay of the
  // same flyout keeps it (and would get no new one).
  const keep = same && (f.preserveContent || f.mode === s.flyout?.mode);
  const request: FlyoutRequest = { generation: f.generation, tileId: f.tileId, mode: f.mode, preserveContent: f.preserveContent };
  return {
    ...s,
    flyout: request,
    content,
    seen: Math.max(s.seen, f.generation),
    flyoutAt: keep ? s.flyoutAt : null,
    epoch: keep ? s.epoch : s.epoch + 1,
    closing: same ? s.closing : false,
  };
}

const tileKeyOf = (item: PluginUiItem) => `plugin:${item.pluginId}:${item.tileId}`;

/** Pure: the state after one event. */
export function overlayReducer(s: OverlaySurfaceState, event: OverlayEvent): OverlaySurfaceState {
  switch (event.name) {
    case 'surface-flyout':
      return acceptFlyout(s, event.payload as Events['surface-flyout']);
    case 'overlay-placement': {
      const p = event.payload as Events['overlay-placement'];
      return s.flyout?.generation === p.generation ? { ...s, flyoutAt: p } : s;
    }
    case 'flyout-closed': {
      const f = event.payload as FlyoutRequest;
      // An older generation's close leaves a newer flyout alone.
      return s.flyout && f.generation >= s.flyout.generation
        ? { ...s, flyout: null, content: noContent(), flyoutAt: null, closing: false, seen: Math.max(s.seen, f.generation) }
        : s;
    }
    case 'plugin-ui-item': {
      const item = event.payload as PluginUiItem;
      const f = s.flyout;
      if (!f || item.generation !== f.generation || tileKeyOf(item) !== f.tileId) return s;
      if (item.target !== 'hover' && item.target !== 'flyout') return s;
      return { ...s, content: { ...s.content, [item.target]: item.html } };
    }
    case 'flyout-closing':
      return s.flyout?.generation === event.payload ? { ...s, closing: true } : s;
    case 'surface-menu':
      return { ...s, menu: event.payload as Events['surface-menu'], menuAt: null };
    case 'menu-placement': {
      const p = event.payload as Events['menu-placement'];
      return s.menu?.generation === p.generation ? { ...s, menuAt: p } : s;
    }
    case 'menu-closed':
      return { ...s, menu: null, menuAt: null };
    case 'surface-tooltip': {
      const t = event.payload as Events['surface-tooltip'];
      return { ...s, tooltip: t, tooltipAt: s.tooltipAt?.generation === t.generation ? s.tooltipAt : null };
    }
    case 'tooltip-placement': {
      const p = event.payload as Events['tooltip-placement'];
      return s.tooltip?.generation === p.generation ? { ...s, tooltipAt: p } : s;
    }
    case 'tooltip-closed':
      return { ...s, tooltip: null, tooltipAt: null };
    default:
      return s;
  }
}

/** The HTML a flyout shows: a peek its hover HTML, a pinned one its flyout HTML, each falling
 * back to the other. */
export function shownHtml(mode: FlyoutRequest['mode'], content: FlyoutContent): string | null {
  return mode === 'peek' ? (content.hover ?? content.flyout) : (content.flyout ?? content.hover);
}

const hasFrame = (html: string | null) => html !== null && /<iframe/i.test(html);

/** Pinning a peek replaces its content when the pinned HTML differs or embeds a frame. */
export function pinArgs(s: OverlaySurfaceState, generation?: number): { generation: number; replaceContent: boolean } | null {
  const f = s.flyout;
  if (!f || f.mode !== 'peek' || s.closing) return null;
  if (generation !== undefined && generation !== f.generation) return null;
  const pinned = shownHtml('pinned', s.content);
  return { generation: f.generation, replaceContent: pinned !== shownHtml('peek', s.content) || hasFrame(pinned) };
}

export function embedsAllowed(f: FlyoutRequest, html: string | null): boolean {
  return f.mode === 'pinned' && hasFrame(html);
}

export const measureFlyout = (generation: number, box: Box) =>
  invokeSerial('measure_flyout', { measure: flyoutMeasure(generation, box) }).catch(reportFailure);
export const measureMenu = (generation: number, box: Box) =>
  invokeSerial('measure_context_menu', { measure: menuMeasure(generation, box) }).catch(reportFailure);
export const measureTooltip = (generation: number, box: Box) =>
  invokeSerial('measure_tooltip', { measure: tooltipMeasure(generation, box) }).catch(reportFailure);

export const pinFlyout = (args: { generation: number; replaceContent: boolean }) => invokeSerial('pin_flyout', args).catch(reportFailure);
export const closeFlyout = (generation: number) => invokeSerial('close_flyout', { generation }).catch(reportFailure);
export const closeMenu = (generation: number) => invokeSerial('close_context_menu', { generation }).catch(reportFailure);
export const setOverlayPointer = (inside: boolean) => invokeSerial('set_overlay_pointer', { inside }).catch(reportFailure);

// Escape starts the closing animation; the close goes out once it has run.
export const FLYOUT_CLOSE_DELAY_MS = 160;

/**
 * Listens for the overlay's events; `apply` gets each one and `current` reads the state the
 * page shows. Pin requests and the plugin UI doorbell are answered here.
 */
export function listenOverlaySurface(
  apply: (event: OverlayEvent) => void,
  current: () => OverlaySurfaceState,
): { stop: () => void; registered: Promise<unknown> } {
  const on = <E extends keyof Events>(name: E) => listen(name, (e) => apply({ name, payload: e.payload }));
  const ring = createDoorbell(
    () => invokeCommand('take_plugin_ui'),
    (item) => apply({ name: 'plugin-ui-item', payload: item }),
  );
  const pending = [
    on('surface-flyout'),
    on('overlay-placement'),
    on('flyout-closed'),
    on('surface-menu'),
    on('menu-placement'),
    on('menu-closed'),
    on('surface-tooltip'),
    on('tooltip-placement'),
    on('tooltip-closed'),
    listen('flyout-pin-requested', (e) => {
      const args = pinArgs(current(), Number(e.payload));
      if (args) void pinFlyout(args);
    }),
    listen('plugin-ui-overlay', (e) => {
      const shown = current().flyout;
      if (shown && Number(e.payload?.generation) === shown.generation) ring();
    }),
  ];
  return { stop: listenGroup(pending), registered: Promise.all(pending) };
}

/** What the overlay draws: its flyout, menus and tooltips. */
export const PAINTED_PARTS = '.pv-flyout, .pv-menu, .pv-tooltip, .pv-own-tooltip';

/** The window pixels each drawn part covers, CSS pixels rounded outwards, rounded corners cut
 * away; a part still hidden (not placed yet) or without area is left out. */
export function paintedParts(root: ParentNode = document): Trigger[] {
  return paintedRects(root, PAINTED_PARTS);
}

/** Reports the drawn parts whenever they change (see `startPaintedReporter`). */
export function startPaintedPartsReporter(): () => void {
  return startPaintedReporter(PAINTED_PARTS);
}
