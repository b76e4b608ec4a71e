// The bar's pinned shortcuts as dock buttons: the resolved icon (the host hands it over as a data
// URL; a web address among the candidates is never fetched from the bar), the label where the
// configuration places it, and a click that launches the pin. A pin without an icon shows its
// initial so it stays a target.
import { useCallback, useEffect, useRef, useState, type CSSProperties, type PointerEvent, type RefObject } from 'react';
import { useShellStore } from '../store';
import { clampMagnifyNeighbors } from '../appearance/rules';
import { labelRoom, magnifiedSizes, magnifyReserve, SHORTCUT_PAD, type MagnifyRule } from '../appearance/magnify';
import { readMagnifyScale } from '../store/valueRules';
import { reorderShortcuts, useBarReorder } from './barReorder';
import { reportFailure } from '../ipc/wrappers';
import { launchShortcut } from './shortcutLaunch';
import { translate } from '../locale/locale';
import type { PinnedShortcut } from '../ipc/payloads';

/** The image every window draws for a pin: an inlined one only, so nothing is fetched from a page. */
export function shortcutIcon(pin: Pick<PinnedShortcut, 'icons'>): string | null {
  const icon = (pin.icons ?? []).find((i): i is string => typeof i === 'string' && i.startsWith('data:image/'));
  return icon ?? null;
}

/** The height the zone's row gives its items, in the px of the icon size (a rem is 16 of them at
 * scale 1): a magnified icon grows no taller. */
function useRowHeight(zone: RefObject<HTMLElement | null>): number {
  const [height, setHeight] = useState(Infinity);
  useEffect(() => {
    // The bar's own box: a zone sits in it at its content's height.
    const row = zone.current?.closest<HTMLElement>('[data-bar-root]') ?? zone.current?.parentElement;
    if (!row || typeof ResizeObserver === 'undefined') return;
    const measure = () => {
      const style = getComputedStyle(row);
      const h = row.clientHeight - (parseFloat(style.paddingTop) || 0) - (parseFloat(style.paddingBottom) || 0);
      const unit = (parseFloat(getComputedStyle(document.documentElement).fontSize) || 16) / 16;
      setHeight(h > 0 ? h / unit : Infinity);
    };
    const observer = new ResizeObserver(measure);
    observer.observe(row);
    measure();
    return () => observer.disconnect();
  }, [zone]);
  return height;
}

export function ShortcutDock() {
  const { pinned, labels, iconSize, labelSize } = useShellStore((s) => s.shortcuts);
  const magnify = useShellStore((s) => s.effects.hoverMagnify);
  const reordering = useShellStore((s) => s.reordering);
  const placement = labels === 'right' || labels === 'below' ? labels : 'hidden';
  const zone = useRef<HTMLDivElement | null>(null);
  const rowHeight = useRowHeight(zone);
  const [hovered, setHovered] = useState<number | null>(null);
  const reorderRef = useBarReorder(pinned.length, (from, to) => void reorderShortcuts(from, to));
  // A stable ref: a new one on each render would end a drag at the render its start causes.
  const zoneRef = useCallback(
    (el: HTMLDivElement | null) => {
      zone.current = el;
      reorderRef(el);
    },
    [reorderRef],
  );
  // Only icons magnify; a separator is no neighbour.
  const iconIds = pinned.filter((p) => p.separator !== true).map((p) => String(p.id));
  // The button's padding and a label below take their share of the row.
  const rule: MagnifyRule = {
    scale: readMagnifyScale(magnify?.enabled, magnify?.scale),
    neighbors: clampMagnifyNeighbors(magnify?.neighbors),
    base: iconSize,
    cap: rowHeight - SHORTCUT_PAD - (placement === 'below' ? labelRoom(labelSize) : 0),
  };
  const active = rule.scale > 1 && !reordering;
  const sizes = magnifiedSizes(iconIds.length, active ? hovered : null, rule);
  // The room stays while a drag lays the icons out at rest, so that they lie where they rest.
  const reserve = rule.scale > 1 ? magnifyReserve(iconIds.length, rule) : 0;
  const free = reserve - sizes.reduce((sum, s) => sum + s - Math.round(rule.base), 0);
  const style = {
    '--pv-shortcut-icon-size': `${iconSize / 16}rem`,
    '--pv-shortcut-label-size': `${labelSize / 16}rem`,
    ...(reserve > 0 ? { paddingInlineStart: `${Math.floor(free / 2) / 16}rem`, paddingInlineEnd: `${(free - Math.floor(free / 2)) / 16}rem` } : {}),
  } as CSSProperties;
  const onPointerMove = (e: PointerEvent) => {
    if (!active) return;
    const id = (e.target as Element).closest?.('[data-shortcut-id]')?.getAttribute('data-shortcut-id');
    const index = id == null ? -1 : iconIds.indexOf(id);
    if (index >= 0 && index !== hovered) setHovered(index);
  };
  return (
    <div
      className="pv-shortcuts"
      data-shortcut-zone=""
      data-pv-labels={placement}
      style={style}
      ref={zoneRef}
      onPointerMove={onPointerMove}
      onPointerLeave={() => setHovered(null)}
    >
      {pinned.length === 0 ? <span className="pv-faint pv-shortcuts-empty">{translate('shortcuts.empty')}</span> : null}
      {pinned.map((p, index) => {
        const id = String(p.id);
        if (p.separator === true) return <span key={id} className="pv-shortcut-sep" role="separator" data-shortcut-id={id} data-reorder-index={index} />;
        const label = String(p.label ?? '');
        const icon = shortcutIcon(p);
        const size = sizes[iconIds.indexOf(id)];
        const drawn = size !== Math.round(rule.base) ? { width: `${size / 16}rem`, height: `${size / 16}rem` } : undefined;
        return (
          <button
            key={id}
            type="button"
            className="pv-shortcut"
            data-shortcut-id={id}
            data-reorder-index={index}
            data-magnified={drawn ? '' : undefined}
            aria-label={label}
            data-pv-tooltip={placement === 'hidden' && label !== '' ? label : undefined}
            onClick={() => void launchShortcut(id).catch(reportFailure)}
          >
            {icon !== null ? (
              <img className="pv-shortcut-icon" src={icon} alt="" draggable={false} style={drawn} />
            ) : (
              <span className="pv-shortcut-icon pv-shortcut-initial" aria-hidden="true" style={drawn}>{label.charAt(0).toUpperCase() || '?'}</span>
            )}
            {placement !== 'hidden' && label !== '' ? <span className="pv-shortcut-label">{label}</span> : null}
          </button>
        );
      })}
    </div>
  );
}
