// The plugin store and the theme store: the catalog's entries of one kind.
import { useEffect, useState } from 'react';
import { ArrowLeft, RefreshCw } from 'lucide-react';
import { shellStore, useShellStore } from '../../store';
import { listen, listenGroup } from '../../ipc/events';
import { errorMessage, invokeCommand, reportFailure } from '../../ipc/wrappers';
import { storeInstallPlugin, storeInstallTheme, storeOverview, storeRefresh } from '../../ipc/surface';
import { translate as t } from '../../locale/locale';
import type { StoreEntry, StoreOverview } from '../../ipc/payloads';
import { Alert, ConfirmRow, SettingsGroup } from '../blocks';
import { intlLocale } from '../format';
import { entryState, filterEntries, offeredActions, sortEntries, stateBadges, type SortKey, type StoreAction } from '../store';
import type { StoreKind } from '../routes';

function useOverview() {
  const [overview, setOverview] = useState<StoreOverview | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [refreshing, setRefreshing] = useState(false);
  useEffect(() => {
    let live = true;
    const take = (p: Promise<StoreOverview>) =>
      p.then(
        (o) => live && setOverview(o),
        (e) => {
          reportFailure(e);
          if (live) setError(errorMessage(e));
        },
      );
    void take(storeOverview()).then(() => live && take(storeRefresh()));
    const off = listenGroup([
      listen('store-changed', () => void take(storeOverview())),
      listen('store-progress', (e) => live && setOverview((o) => (o ? { ...o, pending: e.payload } : o))),
    ]);
    return () => {
      live = false;
      off();
    };
  }, []);
  const refresh = async () => {
    setRefreshing(true);
    setError(null);
    try {
      setOverview(await storeRefresh());
    } catch (e) {
      reportFailure(e);
      setError(errorMessage(e));
    }
    setRefreshing(false);
  };
  return { overview, setOverview, error, refreshing, refresh };
}

function question(e: StoreEntry, action: StoreAction, kind: StoreKind): string {
  const state = entryState(e);
  const key =
    action === 'install' ? 'settings.store.confirmInstall'
    : action === 'uninstall' ? (kind === 'theme' ? 'settings.store.confirmUninstallTheme' : 'settings.store.confirmUninstall')
    : state === 'modified' ? 'settings.store.confirmModified'
    : state === 'contentChanged' ? 'settings.store.confirmContentChanged'
    : 'settings.store.confirmUpdate';
  const repo = String((e.repo as { nameWithOwner?: string } | undefined)?.nameWithOwner ?? '');
  return t(key)
    .replace('{name}', e.name ?? e.id)
    .replace('{version}', e.version ?? '')
    .replace('{from}', e.installed?.version ?? '')
    .replace('{to}', e.update?.toVersion ?? e.version ?? '')
    .replace('{repo}', repo);
}

const actionLabel = (e: StoreEntry, a: StoreAction) =>
  a === 'install' ? t('settings.store.install').replace('{version}', e.version ?? '')
  : a === 'update' ? t('settings.store.update').replace('{version}', e.update?.toVersion ?? e.version ?? '')
  : t('settings.store.uninstall');

export function StorePage({ kind, onBack }: { kind: StoreKind; onBack?: () => void }) {
  const language = useShellStore((s) => s.language);
  const { overview, setOverview, error, refreshing, refresh } = useOverview();
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<SortKey>('state');
  const [confirming, setConfirming] = useState<{ id: string; action: StoreAction } | null>(null);
  const [busy, setBusy] = useState(false);
  const [actionError, setActionError] = useState<string | null>(null);
  const all = (overview?.entries ?? []).filter((e) => e.kind === kind);
  const shown = sortEntries(filterEntries(all, search), sort, intlLocale(language));
  const run = async (e: StoreEntry, action: StoreAction) => {
    setConfirming(null);
    setBusy(true);
    setActionError(null);
    try {
      if (action === 'uninstall') {
        if (kind === 'plugin') await invokeCommand('remove_plugin', { pluginId: e.id });
        else await invokeCommand('delete_theme', { name: e.id });
        setOverview(await storeOverview());
      } else if (kind === 'plugin') setOverview(await storeInstallPlugin(e.id, e.version ?? '', entryState(e) === 'modified'));
      else setOverview(await storeInstallTheme(e.id, e.version ?? ''));
    } catch (err) {
      reportFailure(err);
      setActionError(errorMessage(err));
    }
    setBusy(false);
  };
  const title = kind === 'plugin' ? t('settings.store.title') : t('settings.themes.communityTitle');
  const fmt = (ms: number | null, time: boolean) =>
    ms === null ? '' : new Intl.DateTimeFormat(intlLocale(language), time ? { dateStyle: 'medium', timeStyle: 'short' } : { dateStyle: 'medium' }).format(ms);
  let catalog: string | null = null;
  if (overview) {
    const checked = fmt(overview.fetchedAt, true);
    if (overview.catalogState === 'unavailable')
      catalog = `${t('settings.store.catalogUnavailable')}${overview.lastError ? ` ${t('settings.store.catalogError').replace('{error}', overview.lastError)}` : ''}`;
    else if (overview.catalogState === 'stale') catalog = t('settings.store.catalogStale').replace('{checked}', checked);
    else catalog = t('settings.store.catalogFresh').replace('{generated}', fmt(overview.generatedAt ? Date.parse(overview.generatedAt) : null, false)).replace('{checked}', checked);
  }
  return (
    <SettingsGroup title={title}>
      <div className="pv-inline">
        {onBack ? (
          <button type="button" className="pv-btn pv-btn--ghost pv-btn--sm" onClick={onBack}>
            <ArrowLeft size={14} aria-hidden="true" />
            {t('settings.store.back')}
          </button>
        ) : null}
        <span className="pv-push" />
        <button type="button" className="pv-btn pv-btn--sm" disabled={refreshing} onClick={() => void refresh()}>
          <RefreshCw size={14} aria-hidden="true" />
          {refreshing ? t('settings.store.refreshing') : t('settings.store.refresh')}
        </button>
      </div>
      <p className="pv-muted pv-text-s">{kind === 'plugin' ? t('settings.store.description') : t('settings.themes.communityDescription')}</p>
      <Alert text={error} />
      {catalog ? <p role={overview?.catalogState === 'unavailable' ? 'alert' : undefined} className={overview?.catalogState === 'unavailable' ? 'pv-alert pv-alert--warn' : 'pv-meta'}>{catalog}</p> : null}
      <div className="pv-inline settings-store-toolbar">
        <input className="pv-input" type="search" aria-label={t('settings.store.search')} placeholder={t('settings.store.searchPlaceholder')} value={search} onChange={(e) => setSearch(e.target.value)} />
        <select className="pv-select" aria-label={t('settings.store.sortBy')} value={sort} onChange={(e) => setSort(e.target.value as SortKey)}>
          <option value="state">{t('settings.store.sortRecommended')}</option>
          <option value="name">{t('settings.store.sortName')}</option>
          <option value="stars">{t('settings.store.sortStars')}</option>
          <option value="updatedAt">{t('settings.store.sortNewest')}</option>
        </select>
        <span role="status" className="pv-meta">
          {overview === null && error === null ? t('settings.store.loading') : overview ? t('settings.store.count').replace('{shown}', String(shown.length)).replace('{total}', String(all.length)) : ''}
        </span>
      </div>
      <Alert text={actionError} />
      {overview && all.length === 0 ? <p className="pv-muted">{t('settings.store.empty')}</p> : null}
      {overview && all.length > 0 && shown.length === 0 ? <p className="pv-muted">{t('settings.store.noMatch')}</p> : null}
      <ul className="settings-store-list">
        {shown.map((e) => {
          const state = entryState(e);
          const badge = stateBadges[state];
          return (
            <li key={e.id} className="pv-card settings-store-entry" data-store-entry={`${kind}:${e.id}`}>
              <div className="pv-inline">
                <strong>{e.name ?? e.id}</strong>
                {badge ? <span className={`pv-badge${badge[1] ? ` pv-badge-${badge[1]}` : ''}`}>{t(badge[0])}</span> : null}
                <span className="pv-mono pv-meta">{e.version}</span>
                <span className="pv-push" />
                <button type="button" className="pv-btn pv-btn--ghost pv-btn--sm" data-store-details="" onClick={() => shellStore.getState().openStoreEntry(kind, e.id)}>
                  {t('settings.store.details')}
                </button>
                {offeredActions(e).map((a) => (
                  <button key={a} type="button" className={`pv-btn pv-btn--sm ${a === 'uninstall' ? 'pv-btn--ghost' : 'pv-btn--primary'}`} data-store-action={a} disabled={busy || !!overview?.pending} onClick={() => setConfirming({ id: e.id, action: a })}>
                    {actionLabel(e, a)}
                  </button>
                ))}
              </div>
              {e.description ? <p className="pv-text-s pv-muted">{String(e.description)}</p> : null}
              {confirming?.id === e.id ? (
                <ConfirmRow label={e.name ?? e.id} question={question(e, confirming.action, kind)} action={actionLabel(e, confirming.action)} onCancel={() => setConfirming(null)} onConfirm={() => void run(e, confirming.action)} />
              ) : null}
            </li>
          );
        })}
      </ul>
    </SettingsGroup>
  );
}
