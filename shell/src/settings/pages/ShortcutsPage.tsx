// Pinned shortcuts: rename, reorder, unpin, and the ways to add one.
import { useEffect, useRef, useState } from 'react';
import { Minus } from 'lucide-react';
import { useShellStore } from '../../store';
import { invokeCommand, reportFailure } from '../../ipc/wrappers';
import { translate as t } from '../../locale/locale';
import type { AppInfo, ShortcutEntry } from '../../ipc/payloads';
import { moveItem } from '../../appearance/rules';
import { ItemIcon, MoveButtons, SettingsBlock, SettingsGroup, SettingsRow, useLatest } from '../blocks';
import { writeConfigList, writeConfigNow } from '../writer';
import { pageResetEntries } from '../resets';
import { shortcutIcon } from '../../views/ShortcutDock';

export function websiteUrl(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '') return null;
  return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
}

function PinnedShortcutList() {
  const shortcuts = useShellStore((s) => s.shortcuts);
  const [renaming, setRenaming] = useState<{ index: number; text: string } | null>(null);
  const entries = shortcuts.entries;
  const write = (next: ShortcutEntry[]) => writeConfigNow('shortcuts.pinned', next);
  if (shortcuts.pinned.length === 0) return <p className="pv-muted">{t('shortcuts.empty')}</p>;
  const saveName = (index: number, text: string) => {
    const next = entries.map((e, i) => {
      if (i !== index) return e;
      const { label: _old, ...rest } = e;
      return text.trim() === '' ? rest : { ...rest, label: text.trim() };
    });
    setRenaming(null);
    write(next);
  };
  return (
    <ul className="settings-shortcut-list">
      {shortcuts.pinned.map((item, index) => {
        const entry = entries[index];
        const label = item.separator
          ? t('settings.shortcuts.separator')
          : !entry?.label && entry?.special === 'computer'
            ? t('settings.shortcuts.specialComputer')
            : !entry?.label && entry?.special === 'trash'
              ? t('settings.shortcuts.specialTrash')
              : item.label;
        // The bar's own icon, or its letter: a site's icon comes from the back end's checked cache.
        const icon = shortcutIcon(item);
        return (
          <li key={item.id} className="settings-shortcut-row pv-inline">
            {item.separator ? <Minus size={16} aria-hidden="true" /> : <ItemIcon icon={icon} label={label} />}
            {renaming?.index === index ? (
              <form className="pv-inline" onSubmit={(e) => { e.preventDefault(); saveName(index, renaming.text); }}>
                <input
                  className="pv-input"
                  autoFocus
                  aria-label={t('settings.shortcuts.rename')}
                  placeholder={label}
                  value={renaming.text}
                  onChange={(e) => setRenaming({ index, text: e.target.value })}
                  onKeyDown={(e) => {
                    if (e.key === 'Escape') {
                      e.preventDefault();
                      setRenaming(null);
                    }
                  }}
                />
                <button type="submit" className="pv-btn pv-btn--sm pv-btn--primary">{t('settings.shortcuts.renameSave')}</button>
                <button type="button" className="pv-btn pv-btn--sm" onClick={() => setRenaming(null)}>{t('settings.cancel')}</button>
              </form>
            ) : (
              <span className="settings-shortcut-label">{label}</span>
            )}
            <span className="pv-push" />
            {!item.separator && renaming?.index !== index ? (
              <button type="button" className="pv-btn pv-btn--ghost pv-btn--sm" onClick={() => setRenaming({ index, text: label })}>{t('settings.shortcuts.rename')}</button>
            ) : null}
            <MoveButtons index={index} count={shortcuts.pinned.length} onMove={(from, to) => write(moveItem(entries, from, to))} />
            <button type="button" className="pv-btn pv-btn--ghost pv-btn--sm" onClick={() => void invokeCommand('unpin_shortcut', { id: String(item.id) }).catch(reportFailure)}>
              {t('settings.shortcuts.unpin')}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

const iconCache = new Map<string, string | null>();

function AppIcon({ app }: { app: AppInfo & { path?: string } }) {
  const key = app.desktopId ? `desktop:${app.desktopId}` : `path:${app.path ?? ''}`;
  const [icon, setIcon] = useState<string | null | undefined>(iconCache.get(key));
  useEffect(() => {
    if (iconCache.has(key)) return;
    let live = true;
    invokeCommand('get_app_icon', app.desktopId ? { desktopId: app.desktopId } : { path: app.path }).then(
      (url) => {
        iconCache.set(key, url);
        if (live) setIcon(url);
      },
      reportFailure,
    );
    return () => {
      live = false;
    };
  }, [key, app.desktopId, app.path]);
  return <ItemIcon icon={icon ?? null} label={app.name} />;
}

function AddShortcutBlock() {
  const [query, setQuery] = useState('');
  const [apps, setApps] = useState<AppInfo[] | null>(null);
  const [searching, setSearching] = useState(true);
  const [failed, setFailed] = useState(false);
  const [site, setSite] = useState('');
  const [siteFailed, setSiteFailed] = useState(false);
  const [fileFailed, setFileFailed] = useState(false);
  const next = useLatest();
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const search = (text: string) => {
    const current = next();
    invokeCommand('list_apps', text === '' ? {} : { query: text }).then(
      (list) => {
        if (!current()) return;
        setApps(list.slice(0, 20));
        setFailed(false);
        setSearching(false);
      },
      (e) => {
        reportFailure(e);
        if (!current()) return;
        setFailed(true);
        setSearching(false);
      },
    );
  };
  useEffect(() => {
    search('');
    return () => {
      if (timer.current) clearTimeout(timer.current);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const pin = (args: Parameters<typeof invokeCommand<'pin_shortcut'>>[1]) => invokeCommand('pin_shortcut', args!);
  const addSite = async () => {
    const url = websiteUrl(site);
    if (url === null) return;
    try {
      await pin({ url });
      setSite('');
    } catch (e) {
      reportFailure(e);
      setSiteFailed(true);
    }
  };
  const addPath = async (purpose: 'shortcutFile' | 'shortcutFolder') => {
    setFileFailed(false);
    try {
      const path = await invokeCommand('choose_settings_file', { purpose });
      if (path !== null) await pin({ path });
    } catch (e) {
      reportFailure(e);
      setFileFailed(true);
    }
  };
  return (
    <SettingsBlock title={t('settings.shortcuts.add')}>
      <SettingsRow label={t('settings.shortcuts.search')} description={t('settings.shortcuts.searchDescription')} wide>
        <input
          className="pv-input"
          type="search"
          aria-label={t('settings.shortcuts.search')}
          placeholder={t('settings.shortcuts.search')}
          value={query}
          onChange={(e) => {
            setQuery(e.target.value);
            setSearching(true);
            if (timer.current) clearTimeout(timer.current);
            const text = e.target.value;
            timer.current = setTimeout(() => search(text), 200);
          }}
        />
        <div aria-live="polite" aria-busy={searching} className="settings-app-results">
          {searching ? (
            <p className="pv-muted">{t('settings.shortcuts.searching')}</p>
          ) : failed ? (
            <p className="pv-error">{t('settings.shortcuts.searchFailed')}</p>
          ) : apps !== null && apps.length === 0 ? (
            <p className="pv-muted">{t('settings.shortcuts.noResults')}</p>
          ) : (
            <ul className="settings-shortcut-list">
              {(apps ?? []).map((app) => (
                <li key={app.desktopId || app.name} className="settings-shortcut-row pv-inline">
                  <AppIcon app={app} />
                  <span>
                    {app.name}
                    {app.comment ? <span className="pv-meta"> {app.comment}</span> : null}
                  </span>
                  <span className="pv-push" />
                  <button type="button" className="pv-btn pv-btn--sm" onClick={() => void pin(app.desktopId ? { desktopId: app.desktopId } : { path: (app as { path?: string }).path }).catch(reportFailure)}>
                    {t('settings.shortcuts.pin')}
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
      </SettingsRow>
      <SettingsRow
        label={t('settings.shortcuts.special')}
        description={t('settings.shortcuts.specialDescription')}
        control={
          <span className="pv-inline">
            <button type="button" className="pv-btn pv-btn--sm" onClick={() => void invokeCommand('pin_special_shortcut', { special: 'computer' }).catch(reportFailure)}>{t('settings.shortcuts.specialComputer')}</button>
            <button type="button" className="pv-btn pv-btn--sm" onClick={() => void invokeCommand('pin_special_shortcut', { special: 'trash' }).catch(reportFailure)}>{t('settings.shortcuts.specialTrash')}</button>
          </span>
        }
      />
      <SettingsRow label={t('settings.shortcuts.file')} description={t('settings.shortcuts.fileDescription')} wide>
        <span className="pv-inline">
          <button type="button" className="pv-btn pv-btn--sm" onClick={() => void addPath('shortcutFile')}>{t('settings.shortcuts.chooseFile')}</button>
          <button type="button" className="pv-btn pv-btn--sm" onClick={() => void addPath('shortcutFolder')}>{t('settings.shortcuts.chooseFolder')}</button>
        </span>
        {fileFailed ? <p role="alert" className="pv-error">{t('settings.shortcuts.fileFailed')}</p> : null}
      </SettingsRow>
      <SettingsRow label={t('settings.shortcuts.website')} description={t('settings.shortcuts.websiteDescription')} wide>
        <form className="pv-inline" onSubmit={(e) => { e.preventDefault(); void addSite(); }}>
          <input className="pv-input" inputMode="url" aria-label={t('settings.shortcuts.website')} aria-invalid={siteFailed || undefined} placeholder={t('settings.shortcuts.websitePlaceholder')} value={site} onChange={(e) => { setSite(e.target.value); setSiteFailed(false); }} />
          <button type="submit" className="pv-btn pv-btn--sm">{t('settings.shortcuts.addWebsite')}</button>
        </form>
        {siteFailed ? <p role="alert" className="pv-error">{t('settings.shortcuts.websiteFailed')}</p> : null}
      </SettingsRow>
      <SettingsRow
        label={t('settings.shortcuts.separator')}
        description={t('settings.shortcuts.separatorDescription')}
        control={<button type="button" className="pv-btn pv-btn--sm" onClick={() => void pin({ separator: true }).catch(reportFailure)}>{t('settings.shortcuts.addSeparator')}</button>}
      />
    </SettingsBlock>
  );
}

export function ShortcutsPage() {
  return (
    <SettingsGroup title={t('settings.group.shortcuts')} resetQuestion={t('settings.shortcuts.resetConfirm')} onReset={() => writeConfigList(pageResetEntries('shortcuts'))}>
      <SettingsBlock title={t('settings.shortcuts.pinned')}>
        <SettingsRow description={t('settings.shortcuts.pinnedDescription')} wide>
          <PinnedShortcutList />
        </SettingsRow>
      </SettingsBlock>
      <AddShortcutBlock />
    </SettingsGroup>
  );
}
