// One catalog entry in full: the hero with its actions, the notes, the README, the releases,
// the facts and what the store checked.
import { useEffect, useRef, useState, type MouseEvent as ReactMouseEvent, type ReactNode } from 'react';
import { ArrowLeft, Check } from 'lucide-react';
import { errorMessage, reportFailure } from '../../ipc/wrappers';
import { storeDetail } from '../../ipc/surface';
import { translate as t } from '../../locale/locale';
import type { StoreDetail, StoreEntry, StoreOverview } from '../../ipc/payloads';
import { Alert } from '../blocks';
import { authorOf, blockedText, entryState, isWebUrl, mediumDate, repoOf } from '../store';
import { useStoreActions, type OverviewModel } from '../storeModels';
import { EntryActions, EntryExtras, ExternalLinkButton, MetaLine, PluginEntryIcon, StateBadges, StoreImage, StoreLink, Stars, ThemePreviewCard, openUrl, useLocale } from '../storeParts';
import type { StoreKind } from '../routes';

/** Where "Report this listing" files its report: the program's own issue tracker. */
export const ISSUE_TRACKER = 'https://github.com/plivor/plivor/issues/new';

export function reportUrl(kind: string, id: string, repoUrl: string): string {
  const query = new URLSearchParams({ title: `Report ${kind}: ${id}`, body: `${repoUrl}\n\n` });
  return `${ISSUE_TRACKER}?${query.toString()}`;
}

const list = (value: unknown): string[] => (Array.isArray(value) ? value.filter((v): v is string => typeof v === 'string') : []);
const requiresOf = (e: StoreEntry) => {
  const r = (typeof e.requires === 'object' && e.requires !== null ? e.requires : {}) as Record<string, unknown>;
  return { os: list(r.os), plivor: typeof r.plivor === 'string' ? r.plivor : null, external: list(r.external) };
};
const osName = (os: string) => ({ linux: t('settings.store.osLinux'), windows: t('settings.store.osWindows'), macos: t('settings.store.osMacos') })[os] ?? os;

function Notes({ entry, overview }: { entry: StoreEntry; overview: StoreOverview | null }) {
  const req = requiresOf(entry);
  const lines: string[] = [];
  if (!entry.installed) {
    for (const reason of entry.incompatible ?? []) {
      if (reason === 'os') lines.push(t('settings.store.incompatibleOs').replace('{os}', overview?.hostOs ?? ''));
      else if (reason === 'minPlivor') lines.push(t('settings.store.incompatibleMinPlivor').replace('{required}', req.plivor ?? '').replace('{current}', overview?.appVersion ?? ''));
      else if (reason === 'basePlugin') lines.push(t('settings.store.incompatibleBasePlugin'));
      else if (reason === 'userPlugin') lines.push(t('settings.store.incompatibleUserPlugin'));
      else if (reason === 'bundledTheme') lines.push(t('settings.store.incompatibleBundledTheme'));
      else if (reason === 'blocked' && !entry.blocked) lines.push(blockedText(String((entry.blocked as { reason?: string } | null)?.reason ?? ''), t));
    }
  }
  return (
    <>
      {req.external.length > 0 ? (
        <div role="alert" className="pv-alert pv-alert--warn">
          <strong>{t('settings.store.external')}</strong> {t('settings.store.externalWarning').replace('{programs}', req.external.join(', '))}
        </div>
      ) : null}
      {lines.map((l) => (
        <p key={l} className="pv-text-s settings-store-note">
          {l}
        </p>
      ))}
    </>
  );
}

function InstallNotes({ entry }: { entry: StoreEntry }) {
  const state = entryState(entry);
  const installed = entry.installed;
  if (!installed) {
    if (!entry.blocked) return null;
    return <Alert text={`${blockedText(entry.blocked.reason, t)} ${t('settings.store.blockedListing')}`} />;
  }
  if (state === 'local') return <Alert tone="info" text={`${t('settings.store.stateLocal')}. ${t('settings.store.installedLocal')}`} />;
  const commit = typeof installed.commit === 'string' ? installed.commit.slice(0, 7) : '';
  let line = t('settings.store.installedVersion').replace('{version}', installed.version).replace('{commit}', commit);
  if (installed.deactivated === true) line += ` · ${t('settings.store.installedOff')}`;
  if (entry.update) line += ` · ${t('settings.store.updateListed').replace('{version}', entry.update.toVersion)}`;
  const blocked = installed.blocked as { reason?: string } | null | undefined;
  return (
    <>
      <p className="pv-text-s settings-store-note">{line}</p>
      {blocked ? <Alert text={`${blockedText(String(blocked.reason ?? ''), t)} ${t('settings.store.installedBlocked')}`} /> : null}
      {installed.modified ? <Alert tone="warn" text={t('settings.store.installedModified')} /> : null}
      {entry.update?.contentChanged ? <Alert tone="warn" text={t('settings.store.contentChanged').replace('{version}', entry.update.toVersion)} /> : null}
    </>
  );
}

function Trust({ entry, overview }: { entry: StoreEntry; overview: StoreOverview | null }) {
  const license = repoOf(entry).license;
  const items = [
    t('settings.store.trustPublicSource'),
    overview?.catalogState !== 'unavailable' ? t('settings.store.trustSignature') : null,
    license ? t('settings.store.trustLicense').replace('{license}', license) : t('settings.store.trustNoLicense'),
    entry.installed?.origin === 'store' && !entry.installed.modified ? t('settings.store.trustHash') : null,
  ].filter((i): i is string => i !== null);
  return (
    <div className="settings-store-facts-block">
      <h4 className="pv-meta">{t('settings.store.trust')}</h4>
      <ul className="settings-store-trust">
        {items.map((i) => (
          <li key={i}>
            <Check size={12} aria-hidden="true" /> {i}
          </li>
        ))}
      </ul>
    </div>
  );
}

function Facts({ entry }: { entry: StoreEntry }) {
  const locale = useLocale();
  const repo = repoOf(entry);
  const author = authorOf(entry);
  const req = requiresOf(entry);
  const commit = typeof entry.commit === 'string' ? entry.commit : '';
  const path = typeof entry.path === 'string' ? entry.path : '.';
  const ref = typeof entry.ref === 'string' ? entry.ref : '';
  const tree = `${repo.url}/tree/${commit}${path !== '.' ? `/${path}` : ''}`;
  const rows: [string, ReactNode][] = [
    [t('settings.store.repository'), (
      <>
        <StoreLink url={repo.url}>{repo.nameWithOwner}</StoreLink>
        {repo.archived ? <span className="pv-meta"> {t('settings.store.archived')}</span> : null}
      </>
    )],
    [t('settings.store.sourceCommit'), <StoreLink url={tree}>{`${commit.slice(0, 7)}${ref ? ` · ${ref}` : ''}`}</StoreLink>],
    [t('settings.store.author'), <StoreLink url={author.url}>{author.login}</StoreLink>],
  ];
  if (entry.runtime === 'python' || entry.runtime === 'exec') rows.push([t('settings.store.runtime'), entry.runtime === 'python' ? t('settings.store.runtimePython') : t('settings.store.runtimeExec')]);
  rows.push([t('settings.store.os'), req.os.length > 0 ? req.os.map(osName).join(', ') : t('settings.store.osAny')]);
  rows.push([t('settings.store.minPlivor'), req.plivor ?? t('settings.store.notDeclared')]);
  rows.push([t('settings.store.license'), repo.license ?? t('settings.store.notDeclared')]);
  if (repo.pushedAt) rows.push([t('settings.store.pushedAt'), mediumDate(repo.pushedAt, locale)]);
  rows.push([t('settings.store.updatedAt'), mediumDate(entry.updatedAt, locale)]);
  return (
    <dl className="settings-store-facts">
      {rows.map(([k, v]) => (
        <div key={k} className="settings-store-fact">
          <dt className="pv-meta">{k}</dt>
          <dd>{v}</dd>
        </div>
      ))}
    </dl>
  );
}

/** Links inside the rendered README open in the browser, never in this window. */
function onReadmeClick(e: ReactMouseEvent) {
  const link = (e.target as Element).closest?.('a[href]');
  if (!link) return;
  e.preventDefault();
  const href = link.getAttribute('href') ?? '';
  if (isWebUrl(href)) void openUrl(href);
}

function Readme({ detail, error }: { detail: StoreDetail | null; error: string | null }) {
  let body: ReactNode;
  if (error !== null) body = <Alert text={t('settings.store.detailFailed').replace('{error}', error)} />;
  else if (!detail) body = <p className="pv-meta">{t('settings.store.detailLoading')}</p>;
  else if (detail.readmeHtml) body = <div className="settings-store-readme" onClick={onReadmeClick} onAuxClick={onReadmeClick} dangerouslySetInnerHTML={{ __html: detail.readmeHtml }} />;
  else if (detail.readme) body = <p className="settings-store-readme settings-store-readme--plain">{detail.readme}</p>;
  else body = <p className="pv-meta">{t('settings.store.readmeNone')}</p>;
  return (
    <section className="settings-store-column" aria-label={t('settings.store.readme')}>
      <h3 className="settings-store-heading">{t('settings.store.readme')}</h3>
      {body}
    </section>
  );
}

function Releases({ detail, repoUrl }: { detail: StoreDetail; repoUrl: string }) {
  const locale = useLocale();
  return (
    <section className="settings-store-column" aria-label={t('settings.store.releases')}>
      <h3 className="settings-store-heading">{t('settings.store.releases')}</h3>
      {detail.releases.length === 0 ? (
        <p className="pv-meta">{t('settings.store.releasesNone')}</p>
      ) : (
        <ul className="settings-store-releases">
          {detail.releases.map((r) => (
            <li key={r.tag} className="pv-inline">
              <span className="pv-mono">{r.version}</span>
              {r.publishedAt ? <span className="pv-meta">{mediumDate(r.publishedAt, locale)}</span> : null}
              <StoreLink url={`${repoUrl}/releases/tag/${encodeURIComponent(r.tag)}`}>{r.tag}</StoreLink>
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

export function StoreDetailView({ entry, kind, model, onBack }: { entry: StoreEntry; kind: StoreKind; model: OverviewModel; onBack: () => void }) {
  const back = useRef<HTMLButtonElement>(null);
  const scope = useRef<HTMLDivElement>(null);
  const actions = useStoreActions(kind, model, scope);
  const [detail, setDetail] = useState<StoreDetail | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => back.current?.focus(), []);
  useEffect(() => {
    let live = true;
    setDetail(null);
    setError(null);
    storeDetail(kind, entry.id).then(
      (d) => live && setDetail(d),
      (e) => {
        reportFailure(e);
        if (live) setError(errorMessage(e));
      },
    );
    return () => {
      live = false;
    };
  }, [kind, entry.id]);
  const overview = model.overview;
  const repo = repoOf(entry);
  const locked = actions.busy || overview?.pending != null;
  const side = (
    <div className="pv-inline settings-store-side">
      <Stars count={repo.stars} />
      <EntryActions entry={entry} actions={actions} locked={locked} />
    </div>
  );
  const name = entry.name ?? entry.id;
  const keywords = list(entry.keywords);
  const screenshots = list(entry.screenshots);
  const showReadme = kind === 'plugin' || error !== null || !detail || (detail.readme ?? '').trim() !== '' || (detail.readmeHtml ?? '').trim() !== '';
  const details = (
    <section className="settings-store-column" aria-label={t('settings.store.details')}>
      <h3 className="settings-store-heading">{t('settings.store.details')}</h3>
      {kind === 'plugin' ? <Trust entry={entry} overview={overview} /> : null}
      <Facts entry={entry} />
      {kind === 'theme' ? <Trust entry={entry} overview={overview} /> : null}
      <ExternalLinkButton url={reportUrl(kind, entry.id, repo.url)} label={t('settings.store.report')} />
    </section>
  );
  const readme = showReadme ? <Readme detail={detail} error={error} /> : null;
  const releases = detail && (kind === 'plugin' || detail.releases.length > 0) ? <Releases detail={detail} repoUrl={repo.url} /> : null;
  return (
    <section ref={scope} className="settings-group settings-store-detail" data-store-entry={`${kind}:${entry.id}`}>
      <div className="pv-inline">
        <button ref={back} type="button" className="pv-btn pv-btn--ghost pv-btn--sm" data-store-back="" onClick={onBack}>
          <ArrowLeft size={14} aria-hidden="true" />
          {t('settings.store.back')}
        </button>
      </div>
      <header className="settings-store-hero">
        <div className="pv-inline settings-store-identity">
          {kind === 'plugin' ? <PluginEntryIcon entry={entry} /> : null}
          <h2 className="settings-group-title">{name}</h2>
          <StateBadges entry={entry} />
        </div>
        <MetaLine entry={entry} />
        {entry.description ? <p className="pv-text-s">{String(entry.description)}</p> : null}
        {keywords.length > 0 ? (
          <div className="pv-inline settings-store-keywords">
            {keywords.map((k) => (
              <span key={k} className="pv-badge">
                #{k}
              </span>
            ))}
          </div>
        ) : null}
        {kind === 'plugin' ? side : null}
        <Alert text={actions.error} />
        <EntryExtras entry={entry} kind={kind} overview={overview} actions={actions} />
      </header>
      <Notes entry={entry} overview={overview} />
      <InstallNotes entry={entry} />
      {kind === 'theme' ? <ThemePreviewCard entry={entry}>{side}</ThemePreviewCard> : null}
      {screenshots.length > 0 ? (
        <section aria-label={t('settings.store.gallery')}>
          <h3 className="settings-store-heading">{t('settings.store.gallery')}</h3>
          <div className="settings-store-gallery" tabIndex={0}>
            {screenshots.map((src, i) => (
              <StoreImage
                key={src}
                className="settings-store-shot"
                src={src}
                alt={t('settings.store.galleryAlt').replace('{name}', name).replace('{n}', String(i + 1))}
                fallback={<span className="settings-store-shot settings-store-shot--missing pv-meta">{t('settings.store.imageUnavailable')}</span>}
                kind="screenshot"
              />
            ))}
          </div>
        </section>
      ) : null}
      {kind === 'plugin' ? (
        <div className="settings-store-columns">
          <div className="settings-store-column-group">
            {readme}
            {releases}
          </div>
          {details}
        </div>
      ) : (
        <div className="settings-store-columns settings-store-columns--single">
          {details}
          {readme}
          {releases}
        </div>
      )}
    </section>
  );
}
