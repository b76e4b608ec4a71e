import { useEffect, useLayoutEffect, useReducer, useRef, type CSSProperties } from 'react';
import { invokeSerial, reportFailure } from '../ipc/wrappers';
import {
  emptyOverlay,
  listenOverlaySurface,
  measureFlyout,
  measureMenu,
  measureTooltip,
  overlayReducer,
} from './overlaySurface';

const at = (x: number | null | undefined, y: number | null | undefined): CSSProperties =>
  x === null || x === undefined || y === null || y === undefined
    ? { position: 'absolute', visibility: 'hidden', left: 0, top: 0 }
    : { position: 'absolute', left: x, top: y };

// Measures `el` after each render that changed `key`, and again when its size changes.
function useMeasure(el: React.RefObject<HTMLElement | null>, key: unknown, report: (box: { width: number; height: number }) => void) {
  const last = useRef('');
  useLayoutEffect(() => {
    const node = el.current;
    if (!node || key === null) {
      last.current = '';
      return;
    }
    const send = () => {
      const r = node.getBoundingClientRect();
      const text = `${String(key)}:${r.width}x${r.height}`;
      if (text === last.current) return;
      last.current = text;
      report({ width: r.width, height: r.height });
    };
    send();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(send) : null;
    observer?.observe(node);
    return () => observer?.disconnect();
  }, [el, key, report]);
}

/** The overlay's flyout, menu and tooltip, each drawn where the back end placed it. */
export function OverlayView({ onListenersReady }: { onListenersReady: () => void }) {
  const [state, apply] = useReducer(overlayReducer, undefined, emptyOverlay);
  useEffect(() => {
    listenOverlaySurface(apply);
    onListenersReady();
  }, [onListenersReady]);
  const flyoutRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const tooltipRef = useRef<HTMLDivElement>(null);
  const { flyout, menu, tooltip } = state;
  useMeasure(flyoutRef, flyout ? flyout.generation : null, (box) => flyout && void measureFlyout(flyout.generation, box));
  // A menu is measured once, before its first placement.
  useMeasure(menuRef, menu && !state.menuAt ? menu.generation : null, (box) => menu && void measureMenu(menu.generation, box));
  useMeasure(tooltipRef, tooltip ? `${tooltip.generation}:${tooltip.text}` : null, (box) =>
    tooltip && void measureTooltip(tooltip.generation, box),
  );
  const items = menu && Array.isArray(menu.items) ? menu.items : [];
  return (
    <div className="pv-overlay">
      {flyout ? (
        <div ref={flyoutRef} className="pv-flyout" data-capture="flyout" style={at(state.flyoutAt?.x, state.flyoutAt?.y)}>
          {flyout.tileId}
        </div>
      ) : null}
      {menu ? (
        <div ref={menuRef} className="pv-menu" role="menu" style={at(state.menuAt?.anchorX, state.menuAt?.anchorY)}>
          {items.map((item, i) => (
            <div key={i} role="menuitem" className="pv-menu-item">
              {typeof item === 'object' && item !== null && 'label' in item ? String((item as { label: unknown }).label) : ''}
            </div>
          ))}
        </div>
      ) : null}
      {tooltip ? (
        // Plugin-supplied text: drawn as text, never as markup.
        <div ref={tooltipRef} className="pv-tooltip" role="tooltip" style={at(state.tooltipAt?.x, state.tooltipAt?.y)}>
          {tooltip.text}
        </div>
      ) : null}
    </div>
  );
}

/** Tells the back end once the overlay has nothing left to show. */
export function watchOverlayClear(root: HTMLElement): () => void {
  let shown = false;
  const observer = new MutationObserver(() => {
    const now = root.querySelector('.pv-flyout, .pv-menu, .pv-tooltip') !== null;
    if (shown && !now) invokeSerial('finalize_overlay_clear').catch(reportFailure);
    shown = now;
  });
  observer.observe(root, { childList: true, subtree: true });
  return () => observer.disconnect();
}
