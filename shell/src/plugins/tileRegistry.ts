import { shellStore } from '../store';
import type { PluginTileDef } from '../ipc/payloads';
import { DARK_TEXT, LIGHT_TEXT, contrastRatio, parseColor, sameColor } from '../theme/colors';

export type { PluginTileDef } from '../ipc/payloads';

export interface TileRecord {
  id: string;
  pluginId: string;
  tile: PluginTileDef;
  meta: { name: string };
  iconDataUrl?: string;
}

const records = new Map<string, TileRecord>();
// tileAccentRegistry: "{pluginId}/{tileId}" → the tile's accent tokens.
const accents = new Map<string, AccentTokens>();

export const tileRegistry = {
  // A tile registered again (its plugin restarted) keeps its place in the registration order.
  register(record: TileRecord): void {
    records.set(record.id, record);
  },
  removePlugin(pluginId: string, keep: string[] = []): string[] {
    const removed: string[] = [];
    for (const [key, r] of records) {
      if (r.pluginId === pluginId && !keep.includes(r.tile.id)) {
        records.delete(key);
        removed.push(r.tile.id);
      }
    }
    return removed;
  },
  list(): TileRecord[] {
    const order = shellStore.getState().pluginOrder;
    const first = order.map((k) => records.get(k)).filter((r): r is TileRecord => !!r);
    return [...first, ...[...records.values()].filter((r) => !order.includes(r.id))];
  },
  get(key: string): TileRecord | undefined {
    return records.get(key);
  },
  clear(): void {
    records.clear();
    accents.clear();
  },
};

export type AccentTokens = Record<string, string>;

const ACCENT_GRADIENT = 'linear-gradient(135deg, var(--pv-accent), var(--pv-accent-2))';
const ACCENT_GLOW = '0 2px 12px -2px color-mix(in srgb, var(--pv-accent) 35%, transparent)';
const READABLE = 4.5;

function ratio(a: string, b: string): number | null {
  const x = parseColor(a);
  const y = parseColor(b);
  return x && y ? contrastRatio(x, y) : null;
}

/** The foreground on the accent: the tile's own when readable, else the better of light and dark. */
function onAccent(accent: string, accentFg: string | null): string | null {
  const ownRatio = accentFg !== null ? ratio(accentFg, accent) : null;
  if (ownRatio !== null && ownRatio >= READABLE) return accentFg;
  const light = ratio(LIGHT_TEXT, accent);
  const dark = ratio(DARK_TEXT, accent);
  if (light === null || dark === null) return accentFg;
  const [candidate, candidateRatio] = light >= dark ? [LIGHT_TEXT, light] : [DARK_TEXT, dark];
  if (accentFg !== null && ((ownRatio !== null && ownRatio >= candidateRatio) || sameColor(candidate, accentFg))) return accentFg;
  return candidate;
}

/** The kit's accent properties for a tile's own colours, or null when it has none. */
export function tileAccentTokens(tile: Pick<PluginTileDef, 'accent' | 'accent2' | 'accentFg'> | null | undefined): AccentTokens | null {
  const accent = typeof tile?.accent === 'string' ? tile.accent : '';
  if (accent === '') return null;
  const second = typeof tile?.accent2 === 'string' && tile.accent2 !== '' ? tile.accent2 : accent;
  const tokens: AccentTokens = {
    '--pv-accent': accent,
    '--pv-accent-2': second,
    '--pv-accent-gradient': ACCENT_GRADIENT,
    '--pv-accent-glow': ACCENT_GLOW,
  };
  const fg = typeof tile?.accentFg === 'string' && tile.accentFg !== '' ? tile.accentFg : null;
  const on = onAccent(accent, fg);
  if (on !== null) tokens['--pv-on-accent'] = on;
  return tokens;
}

/** Keeps the tokens of every declared tile of a plugin; tiles no longer declared lose theirs. */
export function registerTileAccents(pluginId: string, tiles: readonly PluginTileDef[]): void {
  const declared = new Set(tiles.map((t) => `${pluginId}/${t.id}`));
  for (const key of [...accents.keys()]) if (key.startsWith(`${pluginId}/`) && !declared.has(key)) accents.delete(key);
  for (const tile of tiles) {
    const tokens = tileAccentTokens(tile);
    if (tokens) accents.set(`${pluginId}/${tile.id}`, tokens);
    else accents.delete(`${pluginId}/${tile.id}`);
  }
}

export function forgetTileAccents(pluginId: string): void {
  registerTileAccents(pluginId, []);
}

export function registeredTileAccent(pluginId: string, tileId: string): AccentTokens | undefined {
  return accents.get(`${pluginId}/${tileId}`);
}

/** Sets tokens on an element one property at a time; the previous set is removed first. */
export function applyAccentTokens(el: HTMLElement, tokens: AccentTokens | null | undefined, previous?: AccentTokens | null): void {
  for (const name of Object.keys(previous ?? {})) el.style.removeProperty(name);
  for (const [name, value] of Object.entries(tokens ?? {})) el.style.setProperty(name, value);
}
