// The overlay page's side of the measure-and-placement exchange: it keeps what the back end
// opened (flyout, menu, tooltip), reports what it rendered with the measure commands, and
// places each part where the placement events say. Commands go out one after another.
import { listen, listenGroup } from '../ipc/events';
import type { Events, FlyoutRequest } from '../ipc/contract';
import { invokeSerial, reportFailure } from '../ipc/wrappers';
import { flyoutMeasure, menuMeasure, tooltipMeasure } from './overlayMeasures';

export interface OverlaySurfaceState {
  flyout: FlyoutRequest | null;
  flyoutAt: Events['overlay-placement'] | null;
  menu: Events['surface-menu'] | null;
  menuAt: Events['menu-placement'] | null;
  tooltip: Events['surface-tooltip'] | null;
  tooltipAt: Events['tooltip-placement'] | null;
}

export const emptyOverlay = (): OverlaySurfaceState => ({
  flyout: null,
  flyoutAt: null,
  menu: null,
  menuAt: null,
  tooltip: null,
  tooltipAt: null,
});

type Box = { width: number; height: number };

/** Pure: the state after one event. */
export function overlayReducer(s: OverlaySurfaceState, event: { name: keyof Events; payload: unknown }): OverlaySurfaceState {
  switch (event.name) {
    case 'surface-flyout': {
      const f = event.payload as FlyoutRequest;
      const same = s.flyout?.generation === f.generation;
      return { ...s, flyout: f, flyoutAt: same ? s.flyoutAt : null };
    }
    case 'overlay-placement': {
      const p = event.payload as Events['overlay-placement'];
      return s.flyout?.generation === p.generation ? { ...s, flyoutAt: p } : s;
    }
    case 'flyout-closed': {
      const f = event.payload as FlyoutRequest;
      // An older generation's close leaves a newer flyout alone.
      return s.flyout && f.generation >= s.flyout.generation ? { ...s, flyout: null, flyoutAt: null } : s;
    }
    case 'surface-menu':
      return { ...s, menu: event.payload as Events['surface-menu'], menuAt: null };
    case 'menu-placement': {
      const p = event.payload as Events['menu-placement'];
      return s.menu?.generation === p.generation ? { ...s, menuAt: p } : s;
    }
    case 'menu-closed':
      return { ...s, menu: null, menuAt: null };
    case 'surface-tooltip':
      return { ...s, tooltip: event.payload as Events['surface-tooltip'], tooltipAt: null };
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

export const measureFlyout = (generation: number, box: Box) =>
  invokeSerial('measure_flyout', { measure: flyoutMeasure(generation, box) }).catch(reportFailure);
export const measureMenu = (generation: number, box: Box) =>
  invokeSerial('measure_context_menu', { measure: menuMeasure(generation, box) }).catch(reportFailure);
export const measureTooltip = (generation: number, box: Box) =>
  invokeSerial('measure_tooltip', { measure: tooltipMeasure(generation, box) }).catch(reportFailure);

/** Listens for the overlay's events; `apply` gets each one. A pin request is answered here. */
export function listenOverlaySurface(apply: (event: { name: keyof Events; payload: unknown }) => void): void {
  const on = <E extends keyof Events>(name: E) => listen(name, (e) => apply({ name, payload: e.payload }));
  listenGroup([
    on('surface-flyout'),
    on('overlay-placement'),
    on('flyout-closed'),
    on('surface-menu'),
    on('menu-placement'),
    on('menu-closed'),
    on('surface-tooltip'),
    on('tooltip-placement'),
    on('tooltip-closed'),
    listen('flyout-pin-requested', (e) =>
      invokeSerial('pin_flyout', { generation: Number(e.payload), replaceContent: false }).catch(reportFailure),
    ),
  ]);
}
