import { useCallback, useEffect, useLayoutEffect, useReducer, useRef, useState, type CSSProperties } from 'react';
import { invokeSerial, reportFailure } from '../ipc/wrappers';
import { PluginHtml } from '../plugins';
import { translate } from '../locale/locale';
import { splitTileKey } from './menuEntries';
import { OverlayMenu } from './OverlayMenu';
import { OwnTooltip } from './OwnTooltip';
import { tooltipMaxWidth } from './overlayMeasures';
import { bindListeners } from './domListeners';
import {
  closeFlyout,
  closeMenu,
  embedsAllowed,
  emptyOverlay,
  FLYOUT_CLOSE_DELAY_MS,
  listenOverlaySurface,
  measureFlyout,
  measureMenu,
  measureTooltip,
  overlayReducer,
  pinArgs,
  pinFlyout,
  setOverlayPointer,
  shownHtml,
  startPaintedPartsReporter,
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
    // Read once the commit has settled, so a width the content sets in the same pass is not
    // measured twice; a concealed page that paints nothing still measures.
    let live = true;
    queueMicrotask(() => live && send());
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(send) : null;
    observer?.observe(node);
    return () => {
      live = false;
      observer?.disconnect();
    };
  }, [el, key, report]);
}

/** The overlay's flyout, menu and tooltip, each drawn where the back end placed it. */
export function OverlayView({ onListenersReady }: { onListenersReady: () => void }) {
  const [state, apply] = useReducer(overlayReducer, undefined, emptyOverlay);
  const current = useRef(state);
  current.current = state;
  useEffect(() => {
    const { stop, registered } = listenOverlaySurface(apply, () => current.current);
    registered.then(() => onListenersReady(), reportFailure);
    return stop;
  }, [onListenersReady]);
  useEffect(() => startPaintedPartsReporter(), []);
  const flyoutRef = useRef<HTMLDivElement>(null);
  const menuRef = useRef<HTMLDivElement>(null);
  const tooltipRef = useRef<HTMLDivElement>(null);
  const pointerInside = useRef(false);
  const [width, setWidth] = useState<string | null>(null);
  const { flyout, menu, tooltip } = state;
  const html = flyout ? shownHtml(flyout.mode, state.content) : null;
  const ids = flyout ? splitTileKey(flyout.tileId) : null;

  useMeasure(flyoutRef, flyout ? `${flyout.generation}:${state.epoch}` : null, (box) => flyout && void measureFlyout(flyout.generation, box));
  // A menu is measured once, before its first placement.
  useMeasure(menuRef, menu && !state.menuAt ? menu.generation : null, (box) => menu && void measureMenu(menu.generation, box));
  useMeasure(tooltipRef, tooltip ? `${tooltip.generation}:${tooltip.text}` : null, (box) =>
    tooltip && void measureTooltip(tooltip.generation, box),
  );

  // The bar keeps a peek open while the pointer is inside the flyout; a flyout that goes away
  // under the pointer counts as the pointer leaving it.
  const pointer = useCallback((inside: boolean) => {
    if (pointerInside.current === inside) return;
    pointerInside.current = inside;
    void setOverlayPointer(inside);
  }, []);
  useEffect(() => {
    if (!flyout) pointer(false);
  }, [flyout, pointer]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      const s = current.current;
      if (s.menu) {
        void closeMenu(s.menu.generation);
        return;
      }
      if (!s.flyout || s.closing) return;
      const generation = s.flyout.generation;
      apply({ name: 'flyout-closing', payload: generation });
      setTimeout(() => void closeFlyout(generation), FLYOUT_CLOSE_DELAY_MS);
    };
    // A press outside the open menu closes it.
    const onPress = (e: PointerEvent) => {
      const s = current.current;
      if (!s.menu) return;
      if (e.composedPath().some((n) => n instanceof Element && n.classList.contains('pv-menu'))) return;
      void closeMenu(s.menu.generation);
    };
    // Whether the pointer is inside the flyout, from every move: content replaced under the
    // pointer does not always raise boundary events.
    const track = (e: PointerEvent) =>
      pointer(current.current.flyout !== null && e.composedPath().some((n) => n instanceof Element && n.classList.contains('surface-flyout')));
    const out = (e: PointerEvent) => {
      if (e.relatedTarget === null) pointer(false);
    };
    return bindListeners([
      [window, 'keydown', onKey],
      [document, 'pointerdown', onPress, true],
      [document, 'pointerover', track],
      [document, 'pointermove', track, { passive: true }],
      [document, 'pointerout', out],
    ]);
  }, [pointer]);

  const onFlyoutClick = () => {
    const args = pinArgs(current.current);
    if (args) void pinFlyout(args);
  };
  const room = state.flyoutAt?.maxHeight;
  const frame: CSSProperties = {
    ...at(state.flyoutAt?.x, state.flyoutAt?.y),
    ...(width ? { width } : {}),
    ...(typeof room === 'number' && room > 0 ? { maxHeight: room } : {}),
  };
  return (
    <div className="pv-overlay">
      {flyout ? (
        <div
          ref={flyoutRef}
          className={`pv-flyout surface-flyout${state.closing ? ' is-closing' : ''}`}
          data-capture="flyout"
          data-flyout-mode={flyout.mode}
          data-flyout-generation={flyout.generation}
          data-flyout-direction={state.flyoutAt?.direction}
          style={frame}
          // Capture: a click on plugin content that sends an action pins the peek too.
          onClickCapture={onFlyoutClick}
        >
          {ids && html !== null ? (
            <PluginHtml
              pluginId={ids.pluginId}
              tileId={ids.tileId}
              html={html}
              target="flyout"
              memoryScope={html === state.content.flyout ? 'flyout' : 'hover'}
              probeGeneration={flyout.generation}
              allowEmbeds={embedsAllowed(flyout, html)}
              onFlyoutWidth={(w) => setWidth((old) => (old === w ? old : w))}
            />
          ) : (
            <div className="pv-faint">{translate('plugin.noContent')}</div>
          )}
        </div>
      ) : null}
      {menu ? (
        <OverlayMenu
          key={menu.generation}
          generation={menu.generation}
          items={menu.items}
          menuRef={menuRef}
          anchor={
            state.menuAt && state.menuAt.anchorX !== null && state.menuAt.anchorY !== null
              ? { x: state.menuAt.anchorX, y: state.menuAt.anchorY }
              : null
          }
          onClose={(g) => void closeMenu(g)}
        />
      ) : null}
      {tooltip ? (
        // Plugin-supplied text: drawn as text, never as markup.
        <div
          ref={tooltipRef}
          className="pv-tooltip"
          role="tooltip"
          data-tooltip-side={state.tooltipAt?.side}
          style={{
            ...(state.tooltipAt?.generation === tooltip.generation ? at(state.tooltipAt.x, state.tooltipAt.y) : at(null, null)),
            maxWidth: tooltipMaxWidth(),
          }}
        >
          {tooltip.text}
        </div>
      ) : null}
      <OwnTooltip />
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
