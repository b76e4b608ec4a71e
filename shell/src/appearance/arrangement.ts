// The bar's arrangement: which zones show in which rows, where a split bar divides, how wide the
// bar may be and how its zones align, as one pure function of the layout and appearance
// sections. The bar view and the theme miniature both draw from it, so a theme's card shows the
// bar that activating it gives.
import { readDividerRatio, readMaxWidth } from '../store/valueRules';
import { clampBarMargin } from './rules';

export type ZoneKind = 'shortcuts' | 'plugins';
export type BarVariant = 'split' | 'rows' | 'solo';
export type ZoneAlign = 'left' | 'center' | 'right';

export interface ArrangedRow {
  zones: ZoneKind[];
  /** The primary zone's row (the only one of a closed solo bar); it lies against the screen edge. */
  main: boolean;
  /** The settings button: on the last row, top to bottom, and on the main row of a solo bar. */
  gear: boolean;
}

export interface BarArrangement {
  edge: 'top' | 'bottom';
  variant: BarVariant;
  primary: ZoneKind;
  secondary: ZoneKind;
  width: 'full' | 'auto';
  /** The widest a full-width bar may be, in pixels; 0 for no limit but the display's. */
  maxWidth: number;
  margin: number;
  behavior: string;
  /** The first zone's share of a split bar, 0.15 to 0.85; null for the other variants. */
  divider: number | null;
  /** Top to bottom, as drawn. */
  rows: ArrangedRow[];
  /** A solo bar whose other zone is slid out. */
  overlayOpen: boolean;
  align: Record<ZoneKind, ZoneAlign>;
  barChrome: string;
  tileChrome: string;
}

const text = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);
const alignOf = (v: unknown): ZoneAlign => (v === 'left' || v === 'right' ? v : 'center');

export function barArrangement(
  layout: Record<string, unknown> | object,
  appearance: Record<string, unknown> | object = {},
  options: { overlayOpen?: boolean } = {},
): BarArrangement {
  const l = layout as Record<string, unknown>;
  const a = appearance as Record<string, unknown>;
  const edge = l.position === 'top' ? 'top' : 'bottom';
  const variant: BarVariant = l.variant === 'rows' || l.variant === 'solo' ? l.variant : 'split';
  const primary: ZoneKind = l.primaryZone === 'shortcuts' ? 'shortcuts' : 'plugins';
  const secondary: ZoneKind = primary === 'plugins' ? 'shortcuts' : 'plugins';
  const overlayOpen = variant === 'solo' && options.overlayOpen === true;
  let rows: ArrangedRow[];
  if (variant === 'split') {
    rows = [{ zones: ['shortcuts', 'plugins'], main: true, gear: true }];
  } else if (variant === 'rows' || overlayOpen) {
    // The main row lies against the screen edge, the other one beyond it.
    const main: ArrangedRow = { zones: [primary], main: true, gear: false };
    const other: ArrangedRow = { zones: [secondary], main: false, gear: false };
    rows = edge === 'top' ? [main, other] : [other, main];
    if (variant === 'solo') main.gear = true;
    else rows[1].gear = true;
  } else {
    rows = [{ zones: [primary], main: true, gear: true }];
  }
  return {
    edge,
    variant,
    primary,
    secondary,
    width: l.width === 'full' ? 'full' : 'auto',
    maxWidth: readMaxWidth(l.maxWidth),
    margin: clampBarMargin(l.margin),
    behavior: text(l.behavior, 'reserve'),
    divider: variant === 'split' ? readDividerRatio(l.dividerRatio) : null,
    rows,
    overlayOpen,
    align: { shortcuts: alignOf(a.shortcutAlign), plugins: alignOf(a.pluginAlign) },
    barChrome: text(a.barChrome, 'card'),
    tileChrome: text(a.tileChrome, 'card'),
  };
}

/** How wide a full-width bar is on a display this wide: its limit, capped to the display. */
export function fullBarWidth(arrangement: Pick<BarArrangement, 'maxWidth'>, display: number): number {
  return arrangement.maxWidth > 0 ? Math.min(arrangement.maxWidth, display) : display;
}

/** The grid columns of a split row: the first zone, the divider, the second zone, the end
 * controls. Shares are whole numbers so that a bar sized to its content keeps the ratio too. */
export function splitColumns(divider: number): string {
  const first = Math.round(divider * 1000);
  return `minmax(0, ${first}fr) auto minmax(0, ${1000 - first}fr) auto`;
}
