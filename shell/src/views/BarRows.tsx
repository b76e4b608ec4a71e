// The parts of the bar's rows beside its zones: the divider a user drags to share a split bar,
// the button that slides a solo bar's other zone out and back, and the row height its tiles ask for.
import type { CSSProperties, KeyboardEvent, PointerEvent as ReactPointerEvent } from 'react';
import { ChevronDown, ChevronUp } from 'lucide-react';
import { shellStore, useShellStore } from '../store';
import { readDividerRatio } from '../store/valueRules';
import { invokeCommand, reportFailure } from '../ipc/wrappers';
import { translate } from '../locale/locale';
import type { BarArrangement } from '../appearance/arrangement';
import { readTokenPx } from '../appearance/rules';
import type { TileRecord } from '../plugins/tileRegistry';

const KEY_STEP = 0.05;

/** Writes the ratio the bar shows; a refused write puts back the one it had before. */
function writeRatio(before: number): void {
  const now = shellStore.getState().layout.dividerRatio;
  if (now === before) return;
  invokeCommand('update_config', { path: 'layout.dividerRatio', value: now }).catch((e) => {
    if (shellStore.getState().layout.dividerRatio === now) shellStore.getState().setDividerRatio(before);
    reportFailure(e);
  });
}

/** The first zone's share when the divider's centre is at `x`, in the row's pixels. */
export function ratioAt(x: number, first: DOMRect, second: DOMRect, divider: DOMRect): number {
  const span = second.right - first.left - divider.width;
  if (!(span > 0)) return 0.5;
  // Thousandths are finer than a pixel on any screen, and keep config.json readable.
  return readDividerRatio(Math.round(((x - first.left - divider.width / 2) / span) * 1000) / 1000);
}

export function ZoneDivider({ ratio }: { ratio: number }) {
  const onPointerDown = (e: ReactPointerEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    const handle = e.currentTarget;
    const row = handle.parentElement;
    const first = handle.previousElementSibling;
    const second = handle.nextElementSibling;
    if (!row || !first || !second) return;
    e.preventDefault();
    // The press keeps the default that would focus the handle: focused, it takes the arrow keys,
    // and the bar window the keyboard.
    handle.focus({ preventScroll: true });
    const before = shellStore.getState().layout.dividerRatio;
    handle.setPointerCapture?.(e.pointerId);
    handle.setAttribute('data-dragging', '');
    const move = (ev: PointerEvent) => {
      const r = ratioAt(ev.clientX, first.getBoundingClientRect(), second.getBoundingClientRect(), handle.getBoundingClientRect());
      if (r !== shellStore.getState().layout.dividerRatio) shellStore.getState().setDividerRatio(r);
    };
    const end = () => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', end);
      handle.removeEventListener('pointercancel', end);
      handle.removeAttribute('data-dragging');
      writeRatio(before);
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', end);
    handle.addEventListener('pointercancel', end);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    // Escape lets go of the keyboard; the host gives it back to the window that had it.
    if (e.key === 'Escape') e.currentTarget.blur();
    const step = e.key === 'ArrowLeft' ? -KEY_STEP : e.key === 'ArrowRight' ? KEY_STEP : 0;
    if (step === 0) return;
    e.preventDefault();
    const before = shellStore.getState().layout.dividerRatio;
    shellStore.getState().setDividerRatio(readDividerRatio(Math.round((readDividerRatio(before) + step) * 100) / 100));
    writeRatio(before);
  };
  return (
    <span
      className="pv-zone-divider"
      role="separator"
      aria-orientation="vertical"
      aria-label={translate('bar.divider')}
      aria-valuemin={15}
      aria-valuemax={85}
      aria-valuenow={Math.round(ratio * 100)}
      tabIndex={0}
      data-zone-divider=""
      data-capture="divider"
      onPointerDown={onPointerDown}
      onKeyDown={onKeyDown}
    />
  );
}

export function OverlayToggle({ arrangement }: { arrangement: BarArrangement }) {
  const open = useShellStore((s) => s.overlayOpen);
  const label = translate(arrangement.secondary === 'shortcuts' ? 'bar.overlay.showShortcuts' : 'bar.overlay.showPlugins');
  // The other row slides out away from the screen edge.
  const outward = arrangement.edge === 'bottom' ? !open : open;
  return (
    <button
      type="button"
      className="pv-overlay-toggle"
      data-overlay-toggle=""
      aria-label={label}
      aria-expanded={open}
      data-pv-tooltip={label}
      onClick={() => shellStore.getState().setOverlayOpen(!open)}
    >
      {outward ? <ChevronUp size={16} /> : <ChevronDown size={16} />}
    </button>
  );
}

/** The tallest content of these tiles, in whole pixels, at most what a row may grow to (twice
 * the theme's bar height): a tile that keeps changing a height beyond that costs no new layout. */
export function tallestCover(heights: Record<string, number>, tiles: TileRecord[]): number {
  const limit = 2 * readTokenPx({}, '--pv-bar-height', 52);
  let tallest = 0;
  for (const t of tiles) {
    const h = heights[t.id];
    if (typeof h === 'number' && Number.isFinite(h) && h > tallest) tallest = h;
  }
  return Math.min(Math.ceil(tallest), Math.ceil(limit));
}

/** The row's height for the tallest content its tiles publish and for its shortcuts (px of the
 * icon size, inside the bar's padding): at least the theme's bar height and at most twice it, so
 * that one tile cannot take the screen and magnify grows no further; shortcuts at rest always fit. */
export function rowHeightStyle(tallest: number, shortcuts?: { rest: number; magnified: number }): CSSProperties {
  const hasTiles = tallest > 0;
  if (!hasTiles && !shortcuts) return {};
  const tile = '2 * var(--pv-bar-pad-y) + 2 * var(--pv-tile-pad-y) + 2 * var(--pv-border-width) + 2 * var(--pv-bar-border-width)';
  const bar = '2 * var(--pv-bar-pad-y) + 2 * var(--pv-bar-border-width)';
  const wants: string[] = [];
  if (hasTiles) wants.push(`calc(${tallest}px + ${tile})`);
  if (shortcuts) wants.push(`calc(${shortcuts.magnified / 16}rem + ${bar})`);
  const want = wants.length === 1 ? wants[0] : `max(${wants.join(', ')})`;
  let height = `clamp(var(--pv-bar-height), ${want}, calc(2 * var(--pv-bar-height)))`;
  if (shortcuts) height = `max(calc(${shortcuts.rest / 16}rem + ${bar}), ${height})`;
  return { '--pv-bar-row-height': height } as CSSProperties;
}
