// The small store pieces the store pages and the plugin pages share: images from listings, links
// that open in the browser, the update link, stars, the state badges, the meta line, an
// install's progress and a listed theme's preview card.
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { Blocks, ExternalLink, Star } from 'lucide-react';
import { shellStore, useShellStore } from '../store';
import { nativeBridge } from '../ipc/bridge';
import { errorMessage, invokeCommand, reportFailure, uiLog } from '../ipc/wrappers';
import { translate as t } from '../locale/locale';
import type { StoreEntry, StoreOverview } from '../ipc/payloads';
import { ConfirmRow } from './blocks';
import { actionLabel, confirmQuestion, type ActionModel } from './storeModels';
import type { StoreKind } from './routes';
import { intlLocale } from './format';
import { UpdateMarker } from './markers';
import { ThemeSwatches } from './pages/ThemesPage';
import { ThemeMiniature } from './miniature';
import {
  authorOf, blockedText, compactStars, entryState, isWebUrl, mediumDate, offeredActions, pendingOf, progressText, stateBadges, updateText,
  type InstallProgress,
} from './store';

export const useLocale = () => intlLocale(useShellStore((s) => s.language));

/**
 * An image of a listing: lazy, without a referrer; a failure shows the fallback and warns once.
 * The browser preview has no network of its own to ask, so it shows the fallbacks.
 */
export function StoreImage({ src, alt, fallback, kind, className }: { src: string | null | undefined; alt: string; fallback: ReactNode; kind: string; className?: string }) {
  const [failed, setFailed] = useState<string | null>(null);
  const usable = typeof src === 'string' && isWebUrl(src) && nativeBridge() !== null;
  if (!usable || failed === src) return <>{fallback}</>;
  return (
    <img
      className={className}
      src={src}
      alt={alt}
      loading="lazy"
      decoding="async"
      referrerPolicy="no-referrer"
      onError={() => {
        setFailed(src);
        uiLog('warn', 'Store image could not be loaded; check the connection and reopen the page.', { fields: { component: 'store', image: alt, kind } });
      }}
    />
  );
}

export const openUrl = (url: string) => invokeCommand('open_url', { url }).catch(reportFailure);

export function ExternalLinkButton({ url, label }: { url: string; label: string }) {
  return (
    <button type="button" className="pv-btn pv-btn--ghost pv-btn--sm" title={url} aria-label={t('settings.store.openLink').replace('{url}', url)} onClick={() => void openUrl(url)}>
      {label}
      <ExternalLink size={12} aria-hidden="true" />
    </button>
  );
}

/** A link to a web address of a listing, opened in the browser, never in the window. */
export function StoreLink({ url, children }: { url: string; children: ReactNode }) {
  if (!isWebUrl(url)) return <span>{children}</span>;
  return (
    <a
      href={url}
      title={url}
      onClick={(e) => {
        e.preventDefault();
        void openUrl(url);
      }}
    >
      {children}
    </a>
  );
}

export function StoreUpdateLink({ kind, id, compact = false }: { kind: string; id: string; compact?: boolean }) {
  const entry = useShellStore((s) => s.communityUpdates.find((e) => e.kind === kind && e.id === id));
  if (!entry) return null;
  const text = updateText(entry, t);
  return (
    <button
      type="button"
      className="pv-btn pv-btn--ghost pv-btn--sm settings-store-update-link"
      aria-label={`${entry.name ?? entry.id}: ${text}`}
      onClick={() => shellStore.getState().openStoreEntry(kind, id)}
    >
      <UpdateMarker />
      {compact ? null : <span>{text}</span>}
    </button>
  );
}

export function Stars({ count }: { count: number }) {
  const locale = useLocale();
  return (
    <span className="settings-store-stars pv-meta" title={t('settings.store.stars')} role="img" aria-label={t('settings.store.starsCount').replace('{count}', new Intl.NumberFormat(locale).format(count))}>
      <Star size={12} aria-hidden="true" />
      <span aria-hidden="true">{compactStars(count, locale)}</span>
    </span>
  );
}

const blockReason = (e: StoreEntry) => {
  const reason = (e.installed?.blocked as { reason?: string } | null | undefined)?.reason ?? e.blocked?.reason;
  return typeof reason === 'string' ? blockedText(reason, t) : undefined;
};

/** The state badge, and an update line when an update exists beside another state. */
export function StateBadges({ entry }: { entry: StoreEntry }) {
  const state = entryState(entry);
  const tooltip = blockReason(entry);
  const update = updateText(entry, t);
  if (state === 'updateAvailable' || state === 'contentChanged') {
    return (
      <span className="pv-badge pv-badge-warning settings-store-badge" title={tooltip}>
        <UpdateMarker />
        {update}
      </span>
    );
  }
  const badge = stateBadges[state];
  return (
    <>
      {badge ? (
        <span className={`pv-badge settings-store-badge${badge[1] ? ` pv-badge-${badge[1]}` : ''}`} title={tooltip}>
          {t(badge[0])}
        </span>
      ) : null}
      {update !== '' ? (
        <span className="pv-badge pv-badge-warning settings-store-badge">
          <UpdateMarker />
          {update}
        </span>
      ) : null}
    </>
  );
}

export function PluginEntryIcon({ entry }: { entry: StoreEntry }) {
  const fallback = (
    <span className="settings-store-icon settings-store-icon--generic" aria-hidden="true">
      <Blocks size={18} />
    </span>
  );
  return <StoreImage className="settings-store-icon" src={typeof entry.icon === 'string' ? entry.icon : null} alt="" fallback={fallback} kind="icon" />;
}

/** The author with the avatar, the version and the listing's date. */
export function MetaLine({ entry }: { entry: StoreEntry }) {
  const locale = useLocale();
  const author = authorOf(entry);
  const avatar = author.login !== '' ? `https://github.com/${encodeURIComponent(author.login)}.png?size=64` : null;
  return (
    <div className="pv-inline settings-store-meta pv-meta">
      {author.login !== '' ? (
        <span className="settings-store-author">
          <StoreImage className="settings-store-avatar" src={avatar} alt={author.login} fallback={null} kind="avatar" />
          <span>
            {t('settings.store.byAuthor')} {author.login}
          </span>
        </span>
      ) : null}
      {entry.version ? <span className="pv-mono">{entry.version}</span> : null}
      {entry.updatedAt ? <span>{mediumDate(entry.updatedAt, locale)}</span> : null}
    </div>
  );
}

export function InstallProgressView({ pending }: { pending: InstallProgress }) {
  const locale = useLocale();
  const determinate = pending.phase === 'downloading' && pending.total !== null;
  return (
    <div className="settings-store-progress" role="status">
      <span className="pv-text-s">{progressText(pending, t, locale)}</span>
      {pending.phase !== 'done' ? (
        determinate ? (
          <progress className="settings-store-progress-bar" max={pending.total ?? 1} value={Math.min(pending.received, pending.total ?? 0)} />
        ) : (
          <progress className="settings-store-progress-bar" />
        )
      ) : null}
    </div>
  );
}

interface PreviewAnswer {
  layout: Record<string, unknown>;
  appearance: Record<string, unknown>;
}

const tokenColors = (appearance: Record<string, unknown>) => {
  const tokens = (typeof appearance.tokens === 'object' && appearance.tokens !== null ? appearance.tokens : {}) as Record<string, unknown>;
  const text = (name: string) => (typeof tokens[name] === 'string' ? (tokens[name] as string) : '');
  return { accent: text('--pv-accent'), accent2: text('--pv-accent-2'), surface: text('--pv-bar-bg'), text: text('--pv-text') };
};

/** Requests once the element comes within 160 px of the visible area; at once where nothing observes. */
function useNearView(ref: { current: Element | null }): boolean {
  const [near, setNear] = useState(false);
  useEffect(() => {
    const el = ref.current;
    if (near || !el) return;
    if (typeof IntersectionObserver !== 'function') {
      setNear(true);
      return;
    }
    const observer = new IntersectionObserver(
      (items) => {
        if (items.some((i) => i.isIntersecting)) {
          observer.disconnect();
          setNear(true);
        }
      },
      { rootMargin: '160px' },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, [ref, near]);
  return near;
}

export function ThemePreviewCard({ entry, onDetails, children }: { entry: StoreEntry; onDetails?: () => void; children?: ReactNode }) {
  const ref = useRef<HTMLDivElement>(null);
  const near = useNearView(ref);
  const layout = useShellStore((s) => s.layout);
  const [retries, setRetries] = useState(0);
  const [result, setResult] = useState<{ key: string; preview?: PreviewAnswer; error?: string } | null>(null);
  const commit = typeof entry.commit === 'string' ? entry.commit : '';
  const key = `${entry.id}\n${commit}\n${retries}`;
  useEffect(() => {
    if (!near) return;
    let live = true;
    setResult(null);
    invokeCommand('store_theme_preview', { name: entry.id, expectedCommit: commit }).then(
      (preview) => live && setResult({ key, preview: preview as PreviewAnswer }),
      (e) => {
        reportFailure(e);
        if (live) setResult({ key, error: errorMessage(e) });
      },
    );
    return () => {
      live = false;
    };
  }, [near, key, layout, entry.id, commit]);
  const current = result?.key === key ? result : null;
  const name = entry.name ?? entry.id;
  let body: ReactNode;
  if (!current) body = <p className="pv-meta settings-theme-preview-state">{t('settings.themes.preview.loading')}</p>;
  else if (current.error !== undefined || !current.preview) {
    body = (
      <div className="settings-theme-preview-state" role="alert">
        <strong className="pv-text-s">{t('settings.themes.preview.failed')}</strong>
        <span className="pv-meta">{current.error}</span>
        <button type="button" className="pv-btn pv-btn--sm" onClick={() => setRetries((n) => n + 1)}>
          {t('settings.themes.preview.retry')}
        </button>
      </div>
    );
  } else {
    const colors = tokenColors(current.preview.appearance ?? {});
    const picture = (
      <>
        <ThemeMiniature theme={{ colors, preview: current.preview }} />
        <ThemeSwatches colors={colors} />
      </>
    );
    body = onDetails ? (
      <button type="button" className="settings-theme-preview-button" aria-label={`${name}: ${t('settings.store.details')}`} onClick={onDetails}>
        {picture}
      </button>
    ) : (
      <figure className="settings-theme-preview-figure" tabIndex={0} aria-label={name}>
        {picture}
      </figure>
    );
  }
  return (
    <div ref={ref} className="settings-theme-preview-card" data-theme={entry.id}>
      <div className="settings-theme-preview">{body}</div>
      {children}
    </div>
  );
}

/** The action buttons of an entry, disabled while this page acts or any install runs. */
export function EntryActions({ entry, actions, locked }: { entry: StoreEntry; actions: ActionModel; locked: boolean }) {
  return (
    <>
      {offeredActions(entry).map((a) => (
        <button
          key={a}
          type="button"
          className={`pv-btn pv-btn--sm ${a === 'uninstall' ? 'pv-btn--ghost' : 'pv-btn--primary'}`}
          data-store-action={a}
          disabled={locked}
          onClick={() => actions.ask(entry.id, a)}
        >
          {actionLabel(entry, a)}
        </button>
      ))}
    </>
  );
}

/** The install progress of this entry and its confirmation, while they concern it. */
export function EntryExtras({ entry, kind, overview, actions }: { entry: StoreEntry; kind: StoreKind; overview: StoreOverview | null; actions: ActionModel }) {
  const pending = pendingOf(overview?.pending);
  const confirming = actions.confirming?.id === entry.id ? actions.confirming : null;
  return (
    <>
      {pending && pending.kind === kind && pending.id === entry.id ? <InstallProgressView pending={pending} /> : null}
      {confirming ? (
        <ConfirmRow label={entry.name ?? entry.id} question={confirmQuestion(entry, confirming.action, kind)} action={actionLabel(entry, confirming.action)} onCancel={actions.cancel} onConfirm={() => void actions.run(entry, confirming.action)} />
      ) : null}
    </>
  );
}
