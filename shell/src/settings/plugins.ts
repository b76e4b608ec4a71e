// The installed-plugin list the window's navigation and plugin pages share.
import { useCallback, useEffect, useRef, useState } from 'react';
import { invokeCommand, errorMessage, reportFailure } from '../ipc/wrappers';
import { listen, listenGroup } from '../ipc/events';
import type { PluginListEntry } from '../ipc/payloads';
import { useShellStore } from '../store';
import { tileRegistry, type TileRecord } from '../plugins/tileRegistry';

export interface PluginListModel {
  plugins: PluginListEntry[] | null;
  error: string | null;
  reload: () => void;
  drop: (id: string) => void;
}

/**
 * Listed again whenever a plugin comes, goes, changes state or is switched on or off, and after
 * every store change: an install or removal elsewhere must not leave the pages stale.
 */
export function usePluginList(enabled: boolean): PluginListModel {
  const [plugins, setPlugins] = useState<PluginListEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [generation, setGeneration] = useState(0);
  const registryVersion = useShellStore((s) => s.registryVersion);
  const deactivated = useShellStore((s) => s.pluginsDeactivated);
  const status = useShellStore((s) => s.pluginStatus);
  const request = useRef(0);
  const reload = useCallback(() => setGeneration((g) => g + 1), []);
  useEffect(() => {
    if (!enabled) return;
    return listenGroup([listen('store-changed', reload)]);
  }, [enabled, reload]);
  useEffect(() => {
    if (!enabled) return;
    const mine = ++request.current;
    invokeCommand('list_plugins').then(
      (list) => {
        if (mine !== request.current) return;
        setPlugins(list);
        setError(null);
      },
      (e) => {
        reportFailure(e);
        if (mine === request.current) setError(errorMessage(e));
      },
    );
  }, [enabled, generation, registryVersion, deactivated, status]);
  // Answers that arrive after the window part is gone are dropped.
  useEffect(() => () => void ++request.current, []);
  const drop = useCallback((id: string) => setPlugins((list) => list?.filter((p) => p.id !== id) ?? null), []);
  return { plugins, error, reload, drop };
}

/** The registered tiles in the configured order. */
export const orderedTiles = (): TileRecord[] => tileRegistry.list();
export const tileRegistryEntry = (key: string): TileRecord | undefined => tileRegistry.get(key);
