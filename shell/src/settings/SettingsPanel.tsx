// The settings window: navigation, the page of the current route, the footer and the window frame.
import { useEffect, useRef, type KeyboardEvent as ReactKeyboardEvent, type PointerEvent as ReactPointerEvent } from 'react';
import { Blocks, Keyboard, MonitorCog, Move, Palette, Scale, X } from 'lucide-react';
import { shellStore, useShellStore } from '../store';
import { closeSurface } from '../ipc/surface';
import { reportFailure } from '../ipc/wrappers';
import { translate as t } from '../locale/locale';
import { detailPluginId, firstPageOf, pageEntry, pagesOf, resolveSettingsRoute, routeGroup, settingsGroups, type SettingsGroupId } from './routes';
import { keyboardResize, resizeDirections, setLogicalSize, startMove, startResize } from './window';
import { usePluginList, type PluginListModel } from './plugins';
import { SettingsFooter } from './Footer';
import { SettingsGroup } from './blocks';
import { LegalContent } from './pages/LegalContent';
import { PageContent } from './PageContent';
import { RouteUpdateMarker } from './markers';
import './settings.css';
import './store.css';

const groupIcons: Record<SettingsGroupId, typeof Palette> = { bar: Palette, shortcuts: Keyboard, plugins: Blocks, system: MonitorCog };

const go = (route: string) => shellStore.getState().setSettingsGroup(route);

function Sidebar({ route, plugins }: { route: string; plugins: PluginListModel }) {
  const group = routeGroup(route);
  const deactivated = useShellStore((s) => s.pluginsDeactivated);
  return (
    <nav className="settings-sidebar" aria-label={t('settings.title')}>
      {settingsGroups.map((g) => {
        const Icon = groupIcons[g.id];
        const pages = pagesOf(g.id);
        const current = g.id === group;
        return (
          <div key={g.id} className="settings-nav-group">
            <button
              type="button"
              id={`settings-tab-${g.id}`}
              className="settings-nav-item settings-nav-group-button"
              aria-controls="settings-content"
              aria-current={current ? 'true' : undefined}
              data-current={current ? '' : undefined}
              onClick={() => go(firstPageOf(g.id))}
            >
              <Icon size={16} aria-hidden="true" />
              <span>{t(g.labelKey)}</span>
              <RouteUpdateMarker route={g.id} />
            </button>
            {current && pages.length > 1 ? (
              <ul className="settings-subnav">
                {pages.map((p) => (
                  <li key={p.id}>
                    <button
                      type="button"
                      className="settings-nav-item settings-subnav-item"
                      aria-current={p.id === route ? 'page' : undefined}
                      data-route={p.id}
                      onClick={() => go(p.id)}
                    >
                      <span>{t(p.labelKey)}</span>
                      <RouteUpdateMarker route={p.id} />
                    </button>
                  </li>
                ))}
              </ul>
            ) : null}
            {current && g.id === 'plugins' && plugins.plugins && plugins.plugins.length > 0 ? (
              <div className="settings-installed-nav">
                <div className="settings-nav-heading pv-meta">{t('settings.plugins.installed')}</div>
                <ul className="settings-subnav">
                  {plugins.plugins.map((p) => {
                    const off = deactivated.includes(p.id);
                    const target = `plugins/detail/${p.id}`;
                    return (
                      <li key={p.id}>
                        <button
                          type="button"
                          className="settings-nav-item settings-subnav-item"
                          aria-current={target === route ? 'page' : undefined}
                          data-deactivated={off ? '' : undefined}
                          aria-description={off ? t('settings.plugins.status.deactivated') : undefined}
                          onClick={() => go(target)}
                        >
                          <span>{t(p.name || p.id)}</span>
                          <RouteUpdateMarker route={target} />
                        </button>
                      </li>
                    );
                  })}
                </ul>
              </div>
            ) : null}
          </div>
        );
      })}
    </nav>
  );
}

function CompactNav({ route, plugins }: { route: string; plugins: PluginListModel }) {
  return (
    <select className="pv-select settings-compact-nav" aria-label={t('settings.title')} value={route} onChange={(e) => go(e.target.value)}>
      {settingsGroups.map((g) => (
        <optgroup key={g.id} label={t(g.labelKey)}>
          {pagesOf(g.id).map((p) => (
            <option key={p.id} value={p.id}>
              {t(p.labelKey)}
            </option>
          ))}
          {g.id === 'plugins'
            ? (plugins.plugins ?? []).map((p) => (
                <option key={p.id} value={`plugins/detail/${p.id}`}>
                  {t(p.name || p.id)}
                </option>
              ))
            : null}
        </optgroup>
      ))}
    </select>
  );
}

function ResizeEdges() {
  return (
    <>
      {resizeDirections.map((d) => (
        <div
          key={d}
          className="settings-resize-edge"
          data-direction={d}
          aria-hidden="true"
          onPointerDown={(e) => {
            if (e.button !== 0) return;
            e.preventDefault();
            startResize(d, e.button);
          }}
        />
      ))}
    </>
  );
}

function onResizeKey(e: ReactKeyboardEvent) {
  const next = keyboardResize(e.key, e.shiftKey, window.innerWidth, window.innerHeight);
  if (!next) return;
  e.preventDefault();
  setLogicalSize(next.width, next.height);
}

function onHeaderPointerDown(e: ReactPointerEvent) {
  if (e.button !== 0) return;
  if ((e.target as Element).closest('button, a, input, select, textarea')) return;
  e.preventDefault();
  startMove(e.button);
}

const closeWindow = () => closeSurface().catch(reportFailure);

export default function SettingsPanel({ onMounted, preview = false }: { onMounted?: () => void; preview?: boolean }) {
  const legalRequired = useShellStore((s) => s.legalRequired);
  const group = useShellStore((s) => s.settingsGroup);
  const windowSize = useShellStore((s) => s.settingsWindow);
  const route = resolveSettingsRoute(group);
  const plugins = usePluginList(!legalRequired);
  const close = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    onMounted?.();
  }, [onMounted]);
  useEffect(() => {
    if (!preview) close.current?.focus();
  }, [preview]);
  useEffect(() => {
    if (preview) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.defaultPrevented) return;
      e.preventDefault();
      closeWindow();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [preview]);
  const entry = pageEntry(route);
  const regionLabel = legalRequired
    ? t('settings.group.legal')
    : detailPluginId(route) !== null
      ? t('settings.plugins.pluginSettings')
      : t(entry?.labelKey ?? 'settings.page.layout');
  const style = preview
    ? {
        width: `min(${windowSize.width}px, calc(100vw - 8px))`,
        height: `min(${windowSize.height}px, calc(100vh - 8px))`,
      }
    : undefined;
  return (
    <section
      className={`settings-panel${preview ? ' settings-panel--preview' : ''}`}
      role="dialog"
      aria-labelledby="settings-title"
      data-capture="settings"
      data-terms-mode={legalRequired ? '' : undefined}
      style={style}
      onClick={(e) => e.stopPropagation()}
    >
      {preview ? null : <ResizeEdges />}
      <header className="settings-header" onPointerDown={preview ? undefined : onHeaderPointerDown}>
        <h1 id="settings-title" className="settings-title">
          {t('settings.title')}
        </h1>
        {!legalRequired ? <CompactNav route={route} plugins={plugins} /> : null}
        <span className="pv-push" />
        {preview ? null : (
          <button type="button" className="pv-btn pv-btn--ghost pv-btn--sm pv-btn--icon" aria-label={t('settings.resize')} title={t('settings.resize')} onKeyDown={onResizeKey}>
            <Move size={14} aria-hidden="true" />
          </button>
        )}
        <button ref={close} type="button" className="pv-btn pv-btn--ghost pv-btn--sm pv-btn--icon" aria-label={t('settings.close')} title={t('settings.close')} onClick={closeWindow}>
          <X size={16} aria-hidden="true" />
        </button>
      </header>
      <div className="settings-main">
        {legalRequired ? (
          <nav className="settings-sidebar" aria-label={t('settings.title')}>
            <span className="settings-nav-item settings-nav-group-button" aria-current="true" data-current="">
              <Scale size={16} aria-hidden="true" />
              <span>{t('settings.group.legal')}</span>
            </span>
          </nav>
        ) : (
          <Sidebar route={route} plugins={plugins} />
        )}
        <div
          id="settings-content"
          key={legalRequired ? 'terms' : route}
          className="settings-content pv-scroll"
          role="region"
          tabIndex={-1}
          aria-label={regionLabel}
          data-route={legalRequired ? 'terms' : route}
        >
          {legalRequired ? (
            <SettingsGroup title={t('settings.group.legal')}>
              <LegalContent />
            </SettingsGroup>
          ) : (
            <PageContent route={route} plugins={plugins} />
          )}
        </div>
      </div>
      {legalRequired ? null : <SettingsFooter />}
    </section>
  );
}
