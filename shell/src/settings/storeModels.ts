// The state a store page owns: its overview of the catalog, kept current by the store's events,
// and the confirm-then-run model of the install, update and uninstall buttons.
import { useEffect, useRef, useState, type RefObject } from 'react';
import { listen, listenGroup } from '../ipc/events';
import { errorMessage, invokeCommand, reportFailure } from '../ipc/wrappers';
import { storeInstallPlugin, storeInstallTheme, storeOverview, storeRefresh } from '../ipc/surface';
import { translate as t } from '../locale/locale';
import type { StoreEntry, StoreOverview } from '../ipc/payloads';
import { entrySelector, entryState, repoOf, type StoreAction } from './store';
import type { StoreKind } from './routes';

export interface OverviewModel {
  overview: StoreOverview | null;
  setOverview: (o: StoreOverview) => void;
  error: string | null;
  refreshing: boolean;
  refresh: () => Promise<void>;
}

export function useStoreOverview(): OverviewModel {
  const [overview, setOverviewState] = useState<StoreOverview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    const take = (p: Promise<StoreOverview>) =>
      p.then(
        (o) => live.current && setOverviewState(o),
        (e) => {
          reportFailure(e);
          if (live.current) setError(errorMessage(e));
        },
      );
    void take(storeOverview()).then(() => live.current && take(storeRefresh()));
    const off = listenGroup([
      listen('store-changed', () => void take(storeOverview())),
      listen('store-progress', (e) => live.current && setOverviewState((o) => (o ? { ...o, pending: e.payload } : o))),
    ]);
    return () => {
      live.current = false;
      off();
    };
  }, []);
  const refresh = async () => {
    setRefreshing(true);
    setError(null);
    try {
      const o = await storeRefresh();
      if (live.current) setOverviewState(o);
    } catch (e) {
      reportFailure(e);
      if (live.current) setError(errorMessage(e));
    }
    if (live.current) setRefreshing(false);
  };
  const setOverview = (o: StoreOverview) => {
    if (live.current) setOverviewState(o);
  };
  return { overview, setOverview, error, refreshing, refresh };
}

export function confirmQuestion(e: StoreEntry, action: StoreAction, kind: StoreKind): string {
  const state = entryState(e);
  // A theme runs no code, so its questions say nothing of code running with the user's rights.
  const theme = kind === 'theme' ? 'Theme' : '';
  const key =
    action === 'install' ? `settings.store.confirmInstall${theme}`
    : action === 'uninstall' ? `settings.store.confirmUninstall${theme}`
    : state === 'modified' ? `settings.store.confirmModified${theme}`
    : state === 'contentChanged' ? `settings.store.confirmContentChanged${theme}`
    : `settings.store.confirmUpdate${theme}`;
  return t(key)
    .replace('{name}', e.name ?? e.id)
    .replace('{version}', e.version ?? '')
    .replace('{from}', e.installed?.version ?? '')
    .replace('{to}', e.update?.toVersion ?? e.version ?? '')
    .replace('{repo}', repoOf(e).nameWithOwner);
}

export const actionLabel = (e: StoreEntry, a: StoreAction) =>
  a === 'install' ? t('settings.store.install').replace('{version}', e.version ?? '')
  : a === 'update' ? t('settings.store.update').replace('{version}', e.update?.toVersion ?? e.version ?? '')
  : t('settings.store.uninstall');

export interface ActionModel {
  confirming: { id: string; action: StoreAction } | null;
  busy: boolean;
  error: string | null;
  ask: (id: string, action: StoreAction) => void;
  cancel: () => void;
  run: (e: StoreEntry, action: StoreAction) => Promise<void>;
}

/** Confirm, run, show a failure, and give the focus back to the button (or the entry's Details). */
export function useStoreActions(kind: StoreKind, model: OverviewModel, scope: RefObject<HTMLElement | null>): ActionModel {
  const [confirming, setConfirming] = useState<{ id: string; action: StoreAction } | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [refocus, setRefocus] = useState<{ id: string; action: StoreAction } | null>(null);
  // Once the buttons are enabled again: the action's button, or the entry's Details when it is gone.
  useEffect(() => {
    if (!refocus || busy) return;
    setRefocus(null);
    requestAnimationFrame(() => {
      const root = scope.current;
      if (!root) return;
      const row = root.querySelector(entrySelector(kind, refocus.id)) ?? root;
      const target = row.querySelector<HTMLElement>(`[data-store-action="${refocus.action}"]:not([disabled])`) ?? row.querySelector<HTMLElement>('[data-store-details], [data-store-back]');
      target?.focus();
    });
  }, [refocus, busy, kind, scope]);
  const run = async (e: StoreEntry, action: StoreAction) => {
    setConfirming(null);
    setBusy(true);
    setError(null);
    try {
      if (action === 'uninstall') {
        if (kind === 'plugin') await invokeCommand('remove_plugin', { pluginId: e.id });
        else await invokeCommand('delete_theme', { name: e.id });
        model.setOverview(await storeOverview());
      } else if (kind === 'plugin') model.setOverview(await storeInstallPlugin(e.id, e.version ?? '', entryState(e) === 'modified'));
      else model.setOverview(await storeInstallTheme(e.id, e.version ?? ''));
    } catch (err) {
      reportFailure(err);
      setError(errorMessage(err));
      // The progress the events left behind belongs to the install that just failed.
      await storeOverview().then(model.setOverview, reportFailure);
    }
    setBusy(false);
    setRefocus({ id: e.id, action });
  };
  return { confirming, busy, error, ask: (id, action) => setConfirming({ id, action }), cancel: () => setConfirming(null), run };
}
