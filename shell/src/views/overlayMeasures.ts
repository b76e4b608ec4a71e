// What the overlay and notifications pages report of what they rendered: the measures of the
// flyout, menu, tooltip and notification parts in CSS pixels, with the theme's spacings.
import type { SurfaceMeasure } from '../ipc/payloads';

/** A length custom property of the page (px or rem) in CSS pixels, or the fallback when it
 * resolves to nothing. */
export function spacing(name: string, fallback: number, doc: Document = document): number {
  const root = doc.documentElement;
  const raw = getComputedStyle(root).getPropertyValue(name).trim();
  const value = parseFloat(raw);
  if (!Number.isFinite(value)) return fallback;
  if (raw.endsWith('rem')) return value * (parseFloat(getComputedStyle(root).fontSize) || 16);
  if (raw.endsWith('px') || /^[0-9.]+$/.test(raw)) return value;
  return fallback;
}

// The window system takes no surface larger than this; what is taller scrolls inside its part.
export const MAX_SURFACE_PX = 16384;
const up = (v: number) => Math.min(Math.ceil(v), MAX_SURFACE_PX);

export function flyoutMeasure(generation: number, box: { width: number; height: number }, doc: Document = document): SurfaceMeasure {
  // Both fall back to 8: the theme's default for the medium space.
  const space = spacing('--pv-space-m', 8, doc);
  return {
    generation,
    width: up(box.width),
    height: up(box.height),
    inset: up(space),
    gap: up(space + spacing('--pv-bar-pad-y', 6, doc)),
    pointerReserve: 0,
  };
}

export function menuMeasure(generation: number, box: { width: number; height: number }): SurfaceMeasure {
  return { generation, width: up(box.width), height: up(box.height), inset: 8 };
}

const TOOLTIP_INSET = 8;

export function tooltipMeasure(generation: number, box: { width: number; height: number }): SurfaceMeasure {
  return { generation, width: up(box.width), height: up(box.height), inset: TOOLTIP_INSET, gap: 8 };
}

/**
 * How wide a tooltip may grow before its text wraps: the screen's width less the insets the
 * placement keeps at both edges. The overlay's window has the size of what it showed last, so
 * the tooltip is laid out at its own width, never at the window's.
 */
export function tooltipMaxWidth(screen: { availWidth: number } | undefined = globalThis.screen): number | undefined {
  const width = screen?.availWidth;
  return typeof width === 'number' && width > 2 * TOOLTIP_INSET ? width - 2 * TOOLTIP_INSET : undefined;
}

export function notificationMeasure(
  popup: { width: number; height: number } | null,
  notice: { width: number; height: number } | null,
  doc: Document = document,
): { popup: SurfaceMeasure | null; notice: SurfaceMeasure | null; edgeInset: number; gap: number } {
  const size = (b: { width: number; height: number } | null) => (b ? { width: up(b.width), height: up(b.height) } : null);
  return {
    popup: size(popup),
    notice: size(notice),
    edgeInset: up(spacing('--pv-space-l', 20, doc)),
    gap: up(spacing('--pv-space-s', 12, doc)),
  };
}
