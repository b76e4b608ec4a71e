// The dock-style magnification of the pinned shortcuts: the icon under the pointer drawn at
// `scale` times its size, `neighbors` icons on each side less and less. Sizes are whole pixels,
// the size each icon is drawn at (an image drawn at its final size stays sharp).

export interface MagnifyRule {
  /** 1 when magnification is off. */
  scale: number;
  neighbors: number;
  /** The icons' size unmagnified, in pixels. */
  base: number;
  /** The largest size the bar has room for. */
  cap: number;
}

/** The drawn size of each of `count` icons with the one at `hovered` (or none) under the pointer. */
export function magnifiedSizes(count: number, hovered: number | null, rule: MagnifyRule): number[] {
  const base = Math.round(rule.base);
  const top = Math.max(base, Math.floor(rule.cap));
  return Array.from({ length: count }, (_, i) => {
    if (hovered === null || rule.scale <= 1) return base;
    const d = Math.abs(i - hovered);
    if (d > rule.neighbors) return base;
    const share = (rule.neighbors + 1 - d) / (rule.neighbors + 1);
    return Math.min(top, Math.round(base * (1 + (rule.scale - 1) * share)));
  });
}

/** The most the icons ever widen the row together: the room kept free for them, so that hovering
 * moves no other part of the bar. */
export function magnifyReserve(count: number, rule: MagnifyRule): number {
  const extra = (h: number | null) => magnifiedSizes(count, h, rule).reduce((sum, s) => sum + s - Math.round(rule.base), 0);
  let most = 0;
  for (let h = 0; h < count; h++) most = Math.max(most, extra(h));
  return most;
}

/** A shortcut button's padding around its icon, in px. */
export const SHORTCUT_PAD = 4;

/** The room a label below its icon takes, in px: its line and the gap above it. */
export const labelRoom = (labelSize: number): number => Math.ceil(labelSize * 1.5);

/** The height a row of shortcuts needs inside its own padding, in px of the icon size: the icons
 * (and their labels below them) at rest, and as large as magnify draws them. */
export function shortcutRowNeed(iconSize: number, scale: number, labelSize: number | null): { rest: number; magnified: number } {
  const around = SHORTCUT_PAD + (labelSize === null ? 0 : labelRoom(labelSize));
  const base = Math.round(iconSize);
  return { rest: base + around, magnified: Math.round(base * Math.max(1, scale)) + around };
}
