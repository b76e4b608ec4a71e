import type { TokenMap } from '../theme/defaultTheme';

function wholeClamp(value: unknown, min: number, max: number, fallback: number): number {
  if (typeof value !== 'number' || !Number.isFinite(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

export const clampIconSize = (v: unknown) => wholeClamp(v, 16, 64, 24);
export const clampLabelSize = (v: unknown) => wholeClamp(v, 9, 16, 12);
export const clampBarMargin = (v: unknown) => wholeClamp(v, 0, 64, 10);
export const clampMagnifyNeighbors = (v: unknown) => wholeClamp(v, 0, 3, 2);

export function clampMagnifyScale(v: unknown): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) return 1.2;
  return Math.min(1.6, Math.max(1, v));
}

export function pxToRem(px: number): string {
  return `${Number((px / 16).toFixed(4))}rem`;
}

export function barWhitespaceTokens(px: unknown): TokenMap {
  const pad = wholeClamp(px, 2, 20, 6);
  return { '--pv-bar-pad-y': pxToRem(pad), '--pv-bar-height': pxToRem(40 + 2 * pad) };
}

export function readTokenPx(tokens: TokenMap, name: string, fallback: number): number {
  let raw = tokens[name];
  if (raw === undefined) {
    raw = typeof document !== 'undefined' ? document.documentElement.style.getPropertyValue(name) : '';
  }
  const text = String(raw).trim();
  const n = parseFloat(text);
  if (!Number.isFinite(n)) return fallback;
  return text.endsWith('rem') ? n * 16 : n;
}

const GRADIENT = 'linear-gradient(135deg, var(--pv-accent), var(--pv-accent-2))';
const mix = (n: number) => `color-mix(in srgb, var(--pv-bar-bg) ${100 - n}%, var(--pv-text) ${n}%)`;

export function accentTokens(c: string): TokenMap {
  return {
    '--pv-accent': c,
    '--pv-accent-gradient': GRADIENT,
    '--pv-accent-glow': '0 2px 12px -2px color-mix(in srgb, var(--pv-accent) 35%, transparent)',
  };
}

export function accent2Tokens(c: string): TokenMap {
  return { '--pv-accent-2': c, '--pv-accent-gradient': GRADIENT };
}

export function surfaceTokens(c: string): TokenMap {
  return {
    '--pv-bar-bg': c,
    '--pv-flyout-bg': 'var(--pv-bar-bg)',
    '--pv-tile-bg': mix(4),
    '--pv-tile-hover-bg': mix(8),
    '--pv-inner-bg': mix(5),
    '--pv-surface-2': mix(9),
    '--pv-menu-bg': mix(4),
    '--pv-menu-hover-bg': 'color-mix(in srgb, var(--pv-menu-bg) 90%, var(--pv-text))',
    '--pv-overlay-bg': mix(8),
    '--pv-window-bg': 'var(--pv-bar-bg)',
    '--pv-tooltip-bg': 'var(--pv-flyout-bg)',
  };
}

export function textTokens(c: string): TokenMap {
  const dim = (n: number) => `color-mix(in srgb, var(--pv-text) ${n}%, transparent)`;
  return {
    '--pv-text': c,
    '--pv-text-dim': dim(74),
    '--pv-text-muted': dim(62),
    '--pv-text-faint': dim(45),
    '--pv-menu-text': 'var(--pv-text)',
    '--pv-tooltip-text': 'var(--pv-text)',
  };
}

export function themeSlug(text: string): string | null {
  const slug = text
    .toLowerCase()
    .replace(/[^a-z0-9]+/g, '-')
    .replace(/^-+/, '')
    .slice(0, 64)
    .replace(/-+$/, '');
  return slug === '' ? null : slug;
}

export function themeSlugFromPath(path: string): string | null {
  const segment = path.split(/[\\/]/).pop() ?? '';
  return themeSlug(segment.replace(/\.json$/i, ''));
}

export function themeDisplayName(theme: { name: string; meta?: { name?: string } | null }): string {
  if (theme.meta?.name) return theme.meta.name;
  return theme.name.charAt(0).toUpperCase() + theme.name.slice(1);
}

export function moveItem<T>(list: T[], from: number, to: number): T[] {
  const copy = [...list];
  if (from < 0 || from >= copy.length || to < 0 || to >= copy.length) return copy;
  const [item] = copy.splice(from, 1);
  copy.splice(to, 0, item);
  return copy;
}

export function moveWithinSubset<T>(full: T[], subset: T[], from: number, to: number): T[] {
  const moved = moveItem(subset, from, to);
  const members = new Set(subset);
  let next = 0;
  return full.map((item) => (members.has(item) ? moved[next++] : item));
}

export function toggleMember<T>(list: T[], item: T): T[] {
  return list.includes(item) ? list.filter((x) => x !== item) : [...list, item];
}
