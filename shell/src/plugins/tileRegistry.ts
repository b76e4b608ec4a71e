import { shellStore } from '../store';
import type { PluginTileDef } from '../ipc/payloads';

export type { PluginTileDef } from '../ipc/payloads';

export interface TileRecord {
  id: string;
  pluginId: string;
  tile: PluginTileDef;
  meta: { name: string };
  iconDataUrl?: string;
}

const records = new Map<string, TileRecord>();
const accents = new Map<string, Record<string, string>>();

export const tileRegistry = {
  register(record: TileRecord): void {
    records.delete(record.id);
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

export function setTileAccentTokens(pluginId: string, tileId: string, tile: PluginTileDef | null): void {
  const key = `${pluginId}/${tileId}`;
  if (!tile || !tile.accent) {
    accents.delete(key);
    return;
  }
  const tokens: Record<string, string> = { '--pv-tile-accent': tile.accent };
  if (tile.accent2) tokens['--pv-tile-accent-2'] = tile.accent2;
  if (tile.accentFg) tokens['--pv-tile-accent-fg'] = tile.accentFg;
  accents.set(key, tokens);
}

export function tileAccentTokens(pluginId: string, tileId: string): Record<string, string> | undefined {
  return accents.get(`${pluginId}/${tileId}`);
}
