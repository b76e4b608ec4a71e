// The installed-plugin list the window's navigation and plugin pages share.
import { useCallback, useEffect, useState } from 'react';
import { invokeCommand, errorMessage, reportFailure } from '../ipc/wrappers';
import type { PluginListEntry } from '../ipc/payloads';
import { tileRegistry, type TileRecord } from '../plugins/tileRegistry';

export interface PluginListModel {
  plugins: PluginListEntry[] | null;
  error: string | null;
  reload: () => void;
  drop: (id: string) => void;
}

export function usePluginList(enabled: boolean): PluginListModel {
  const [plugins, setPlugins] = useState<PluginListEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  useEffect(() => {
    if (!enabled) return;
    let live = true;
    invokeCommand('list_plugins').then(
      (list) => {
        if (!live) return;
        setPlugins(list);
        setError(null);
      },
      (e) => {
        if (!live) return;
        reportFailure(e);
        setError(errorMessage(e));
      },
    );
    return () => {
      live = false;
    };
  }, [enabled, generation]);
  const reload = useCallback(() => setGeneration((g) => g + 1), []);
  const drop = useCallback((id: string) => setPlugins((list) => list?.filter((p) => p.id !== id) ?? null), []);
  return { plugins, error, reload, drop };
}

/** The registered tiles in the configured order. */
export const orderedTiles = (): TileRecord[] => tileRegistry.list();
export const tileRegistryEntry = (key: string): TileRecord | undefined => tileRegistry.get(key);
