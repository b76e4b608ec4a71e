// The plugin store and the theme store: the catalog's entries of one kind, or one entry's detail.
import { useEffect, useRef, useState } from 'react';
import { RefreshCw } from 'lucide-react';
import { shellStore, useShellStore } from '../../store';
import { translate as t } from '../../locale/locale';
import type { StoreEntry, StoreOverview } from '../../ipc/payloads';
import { Alert, SettingsGroup } from '../blocks';
import { entrySelector, filterEntries, pendingOf, repoOf, sortEntries, type SortKey } from '../store';
import { useStoreActions, useStoreOverview, type ActionModel } from '../storeModels';
import { EntryActions, EntryExtras, MetaLine, PluginEntryIcon, StateBadges, Stars, ThemePreviewCard, useLocale } from '../storeParts';
import { StoreDetailView } from './StoreDetail';
import type { StoreKind } from '../routes';

const problemKeys: Record<string, string> = {
  notConfigured: 'settings.store.catalogNotConfigured',
  offline: 'settings.store.catalogOffline',
  signature: 'settings.store.catalogSignature',
  notChecked: 'settings.store.catalogNotChecked',
};

export function catalogLine(overview: StoreOverview, locale: string): { text: string; warn: boolean } {
  const fmt = (ms: number | null, time: boolean) =>
    ms === null || !Number.isFinite(ms) ? '' : new Intl.DateTimeFormat(locale, time ? { dateStyle: 'medium', timeStyle: 'short' } : { dateStyle: 'medium' }).format(ms);
  const checked = fmt(overview.fetchedAt, true);
  const problem = overview.catalogProblem ? problemKeys[overview.catalogProblem] : undefined;
  // What the user can do about it comes first; the store's own words follow, unless the problem's
  // text already says all they do (a refused signature, no store set up).
  const told = overview.catalogProblem === 'signature' || overview.catalogProblem === 'notConfigured';
  const detail = overview.lastError && !told ? ` ${t('settings.store.catalogError').replace('{error}', overview.lastError)}` : '';
  const why = `${problem ? ` ${t(problem)}` : ''}${detail}`;
  if (overview.catalogState === 'unavailable') return { text: `${t('settings.store.catalogUnavailable')}${why}`, warn: true };
  if (overview.catalogState === 'stale') return { text: `${t('settings.store.catalogStale').replace('{checked}', checked)}${why}`, warn: why !== '' };
  const generated = fmt(overview.generatedAt ? Date.parse(overview.generatedAt) : null, false);
  return { text: t('settings.store.catalogFresh').replace('{generated}', generated).replace('{checked}', checked), warn: false };
}

function StoreEntryRow({ entry, kind, overview, actions }: { entry: StoreEntry; kind: StoreKind; overview: StoreOverview | null; actions: ActionModel }) {
  const locked = actions.busy || pendingOf(overview?.pending) !== null;
  const details = () => shellStore.getState().openStoreEntry(kind, entry.id);
  const stars = repoOf(entry).stars;
  const side = (
    <div className="pv-inline settings-store-side">
      {kind === 'plugin' ? <Stars count={stars} /> : null}
      <button type="button" className="pv-btn pv-btn--ghost pv-btn--sm" data-store-details="" onClick={details}>
        {t('settings.store.details')}
      </button>
      <EntryActions entry={entry} actions={actions} locked={locked} />
    </div>
  );
  return (
    <li className="pv-card settings-store-entry" data-store-entry={`${kind}:${entry.id}`} data-theme={kind === 'theme' ? entry.id : undefined}>
      <div className="settings-store-entry-main">
        <div className="pv-inline settings-store-identity">
          {kind === 'plugin' ? <PluginEntryIcon entry={entry} /> : null}
          <strong className="settings-store-name">{entry.name ?? entry.id}</strong>
          {kind === 'theme' ? <Stars count={stars} /> : null}
          <StateBadges entry={entry} />
        </div>
        <MetaLine entry={entry} />
        {entry.description ? <p className="pv-text-s pv-muted settings-store-description">{String(entry.description)}</p> : null}
        {kind === 'plugin' ? side : null}
      </div>
      {kind === 'theme' ? (
        <ThemePreviewCard entry={entry} onDetails={details}>
          {side}
        </ThemePreviewCard>
      ) : null}
      <div className="settings-store-extras">
        <EntryExtras entry={entry} kind={kind} overview={overview} actions={actions} />
      </div>
    </li>
  );
}

export function StorePage({ kind }: { kind: StoreKind }) {
  const locale = useLocale();
  const model = useStoreOverview();
  const { overview, error, refreshing, refresh } = model;
  const scope = useRef<HTMLDivElement>(null);
  const actions = useStoreActions(kind, model, scope);
  const [search, setSearch] = useState('');
  const [sort, setSort] = useState<SortKey>('state');
  const open = useShellStore((s) => s.settingsStoreEntry);
  const all = (overview?.entries ?? []).filter((e) => e.kind === kind);
  const detail = open && open.kind === kind ? all.find((e) => e.id === open.id) : undefined;
  const backFrom = useRef<string | null>(null);
  useEffect(() => {
    if (detail || backFrom.current === null) return;
    const id = backFrom.current;
    backFrom.current = null;
    requestAnimationFrame(() => scope.current?.querySelector<HTMLElement>(`${entrySelector(kind, id)} [data-store-details]`)?.focus());
  }, [detail, kind]);
  if (detail) {
    const back = () => {
      backFrom.current = detail.id;
      shellStore.getState().setSettingsGroup(kind === 'plugin' ? 'plugins/store' : 'bar/community');
    };
    return (
      <div ref={scope}>
        <StoreDetailView entry={detail} kind={kind} model={model} onBack={back} />
      </div>
    );
  }
  const shown = sortEntries(filterEntries(all, search), sort, locale);
  const title = kind === 'plugin' ? t('settings.store.title') : t('settings.themes.communityTitle');
  const catalog = overview ? catalogLine(overview, locale) : null;
  return (
    <div ref={scope}>
      <SettingsGroup title={title}>
        <div className="pv-inline">
          <span className="pv-push" />
          <button type="button" className="pv-btn pv-btn--sm" disabled={refreshing} onClick={() => void refresh()}>
            <RefreshCw size={14} aria-hidden="true" />
            {refreshing ? t('settings.store.refreshing') : t('settings.store.refresh')}
          </button>
        </div>
        <p className="pv-muted pv-text-s">{kind === 'plugin' ? t('settings.store.description') : t('settings.themes.communityDescription')}</p>
        <Alert text={error} />
        {catalog ? catalog.warn ? <Alert text={catalog.text} tone="warn" /> : <p className="pv-meta">{catalog.text}</p> : null}
        <div className="pv-inline settings-store-toolbar">
          <input className="pv-input" type="search" aria-label={t('settings.store.search')} placeholder={t('settings.store.searchPlaceholder')} value={search} onChange={(e) => setSearch(e.target.value)} />
          <select className="pv-select" aria-label={t('settings.store.sortBy')} value={sort} onChange={(e) => setSort(e.target.value as SortKey)}>
            <option value="state">{t('settings.store.sortRecommended')}</option>
            <option value="name">{t('settings.store.sortName')}</option>
            <option value="stars">{t('settings.store.sortStars')}</option>
            <option value="updatedAt">{t('settings.store.sortNewest')}</option>
          </select>
          <span role="status" className="pv-meta">
            {overview === null ? (error === null ? t('settings.store.loading') : '') : t('settings.store.count').replace('{shown}', String(shown.length)).replace('{total}', String(all.length))}
          </span>
        </div>
        <Alert text={actions.error} />
        {overview && overview.catalogState !== 'unavailable' && all.length === 0 ? <p className="pv-muted">{t('settings.store.empty')}</p> : null}
        {overview && all.length > 0 && shown.length === 0 ? <p className="pv-muted">{t('settings.store.noMatch')}</p> : null}
        <ul className={`settings-store-list settings-store-list--${kind}`}>
          {shown.map((e) => (
            <StoreEntryRow key={e.id} entry={e} kind={kind} overview={overview} actions={actions} />
          ))}
        </ul>
      </SettingsGroup>
    </div>
  );
}
