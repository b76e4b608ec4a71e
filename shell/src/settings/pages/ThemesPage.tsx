// The theme library: choose, save the current look, import, export and delete.
import { useEffect, useRef, useState } from 'react';
import { Check, Download, Trash2, Upload } from 'lucide-react';
import { shellStore, useShellStore } from '../../store';
import { errorMessage, invokeCommand, reportFailure } from '../../ipc/wrappers';
import { showNotice } from '../../ipc/surface';
import { translate as t } from '../../locale/locale';
import type { ThemeInfo } from '../../ipc/payloads';
import { themeDisplayName, themeSlug, themeSlugFromPath } from '../../appearance/rules';
import { Alert, ConfirmRow, SettingsBlock, SettingsGroup, SettingsRow, useLatest } from '../blocks';
import { flushConfigWrites, writeConfigList, writeConfigNow } from '../writer';
import { pageResetEntries } from '../resets';
import { colorTokenNames, fontTokenNames, isCustomised, removeAppearanceTokens } from '../tokens';
import { ThemeMiniature } from '../miniature';

/** The theme list, fetched on mount and whenever the theme, its look or the layout changes. */
export function useThemeList(): [ThemeInfo[], (list: ThemeInfo[]) => void] {
  const theme = useShellStore((s) => s.theme);
  const look = useShellStore((s) => s.themeVersion);
  const layout = useShellStore((s) => s.layout);
  const [themes, setThemes] = useState<ThemeInfo[]>([]);
  const next = useLatest();
  useEffect(() => {
    const current = next();
    invokeCommand('list_themes').then((list) => current() && setThemes(list), reportFailure);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [theme, look, layout]);
  return [themes, setThemes];
}

export function ThemeSwatches({ colors }: { colors: ThemeInfo['colors'] }) {
  const items: [string, string | undefined][] = [
    ['settings.colors.accent', colors.accent],
    ['settings.colors.accent2', colors.accent2],
    ['settings.colors.surface', colors.surface],
    ['settings.colors.text', colors.text],
  ];
  return (
    <span className="settings-swatches">
      {items.map(([key, value]) =>
        value ? <span key={key} className="settings-swatch" style={{ background: value }} title={`${t(key)}: ${value}`} aria-label={`${t(key)}: ${value}`} role="img" /> : null,
      )}
    </span>
  );
}

function ThemeImportControl({ themes, setThemes }: { themes: ThemeInfo[]; setThemes: (l: ThemeInfo[]) => void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirmPath, setConfirmPath] = useState<string | null>(null);
  const importPath = useShellStore((s) => s.themeImportPath);
  const button = useRef<HTMLButtonElement>(null);
  const run = async (path: string, overwrite: boolean) => {
    setConfirmPath(null);
    setBusy(true);
    try {
      setThemes(await invokeCommand('import_theme', { path, overwrite }));
      void showNotice('settings.themes.imported', 3000).catch(reportFailure);
    } catch (e) {
      reportFailure(e);
      setError(errorMessage(e));
    }
    setBusy(false);
    button.current?.focus();
  };
  const given = (raw: string) => {
    const path = raw.trim();
    if (path === '') return;
    setError(null);
    const existing = themes.find((th) => th.name === themeSlugFromPath(path));
    if (existing?.source === 'bundled') setError(t('settings.themes.nameBundled'));
    else if (existing) setConfirmPath(path);
    else void run(path, false);
  };
  useEffect(() => {
    if (importPath === null) return;
    shellStore.getState().setThemeImportPath(null);
    given(importPath);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [importPath]);
  const choose = async () => {
    try {
      const path = await invokeCommand('choose_settings_file', { purpose: 'themeImport' });
      if (path !== null) given(path);
    } catch (e) {
      reportFailure(e);
      setError(errorMessage(e));
    }
  };
  return (
    <span className="pv-stack pv-tight">
      <button ref={button} type="button" className="pv-btn pv-btn--sm" disabled={busy} onClick={() => void choose()}>
        <Upload size={14} aria-hidden="true" />
        {t('settings.themes.import')}
      </button>
      {confirmPath !== null ? (
        <ConfirmRow
          label={t('settings.themes.import')}
          question={t('settings.themes.importOverwrite')}
          action={t('settings.themes.overwrite')}
          onCancel={() => setConfirmPath(null)}
          onConfirm={() => void run(confirmPath, true)}
        />
      ) : null}
      <Alert text={error} />
    </span>
  );
}

interface LastCopy {
  path: string;
  fileError: string | null;
  document: string;
}

function ThemeBlock({ themes, setThemes }: { themes: ThemeInfo[]; setThemes: (l: ThemeInfo[]) => void }) {
  const active = useShellStore((s) => s.theme);
  const tokens = useShellStore((s) => s.appearance.tokens);
  const [name, setName] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [confirm, setConfirm] = useState<{ kind: 'overwrite' } | { kind: 'delete'; name: string } | null>(null);
  const [last, setLast] = useState<LastCopy | null>(null);
  const [exportDirError, setExportDirError] = useState<string | null>(null);
  const save = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    invokeCommand('get_theme_export_dir').then((d) => setExportDirError(d.error), reportFailure);
  }, []);
  const slug = themeSlug(name);
  const bundled = slug !== null && themes.some((th) => th.name === slug && th.source === 'bundled');
  const nameAlert = name.trim() === '' ? null : slug === null ? t('settings.themes.nameInvalid') : bundled ? t('settings.themes.nameBundled') : null;
  const operate = async (work: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    setConfirm(null);
    try {
      await work();
    } catch (e) {
      reportFailure(e);
      setError(errorMessage(e));
    }
    setBusy(false);
    requestAnimationFrame(() => save.current?.focus());
  };
  const runSave = (overwrite: boolean) =>
    operate(async () => {
      const path = await invokeCommand('choose_settings_file', { purpose: 'themeSave', suggested: `${slug}.json` });
      if (path === null) return;
      await flushConfigWrites();
      const result = await invokeCommand('save_theme_copy', { name: slug!, overwrite, path });
      setThemes(result.themes);
      setLast({ path: result.path, fileError: result.fileError, document: result.document });
      setName('');
    });
  const startSave = () => {
    if (slug === null || bundled) return;
    if (themes.some((th) => th.name === slug)) setConfirm({ kind: 'overwrite' });
    else void runSave(false);
  };
  const exportTheme = (theme: string) =>
    operate(async () => {
      const path = await invokeCommand('choose_settings_file', { purpose: 'themeSave', suggested: `${theme}.json` });
      if (path === null) return;
      const document = await invokeCommand('theme_file_document', { name: theme });
      await invokeCommand('write_theme_copy', { path, document });
      setLast({ path, fileError: null, document });
    });
  const retryCopy = () =>
    operate(async () => {
      if (!last) return;
      const suggested = `${themeSlugFromPath(last.path) ?? 'theme'}.json`;
      const path = await invokeCommand('choose_settings_file', { purpose: 'themeSave', suggested });
      if (path === null) return;
      await invokeCommand('write_theme_copy', { path, document: last.document });
      setLast({ ...last, path, fileError: null });
    });
  const remove = (theme: string) => operate(async () => setThemes(await invokeCommand('delete_theme', { name: theme })));
  return (
    <SettingsBlock title={t('settings.design.theme')}>
      <div className="settings-theme-toolbar pv-inline">
        <input
          className="pv-input"
          aria-label={t('settings.themes.saveTitle')}
          placeholder={t('settings.themes.savePlaceholder')}
          value={name}
          onChange={(e) => {
            setName(e.target.value);
            setConfirm(null);
          }}
        />
        <button ref={save} type="button" className="pv-btn pv-btn--primary pv-btn--sm" disabled={slug === null || bundled || busy} onClick={startSave}>
          {t('settings.themes.save')}
        </button>
        <ThemeImportControl themes={themes} setThemes={setThemes} />
      </div>
      <p className="pv-muted pv-text-s">{t('settings.themes.saveDescription')}</p>
      {nameAlert ? <p role="alert" className="pv-error">{nameAlert}</p> : null}
      {confirm?.kind === 'overwrite' ? (
        <ConfirmRow label={t('settings.themes.save')} question={t('settings.themes.saveOverwrite')} action={t('settings.themes.overwrite')} onCancel={() => setConfirm(null)} onConfirm={() => void runSave(true)} />
      ) : null}
      <Alert text={error} />
      <Alert text={exportDirError} tone="warn" />
      {last ? (
        last.fileError === null ? (
          <p role="status" className="pv-text-s">
            {t('settings.themes.savedCopy')} <code className="pv-mono">{last.path}</code>
          </p>
        ) : (
          <div role="alert" className="pv-alert pv-alert--warn">
            {t('settings.themes.copyFailed')} <code className="pv-mono">{last.path}</code> {last.fileError}
            <button type="button" className="pv-btn pv-btn--sm" disabled={busy} onClick={() => void retryCopy()}>
              {t('settings.themes.retryCopy')}
            </button>
          </div>
        )
      ) : null}
      {isCustomised(tokens) ? (
        <div className="pv-inline">
          <span className="pv-badge pv-badge-warning">{t('settings.design.customized')}</span>
          <button type="button" className="pv-btn pv-btn--sm" onClick={() => removeAppearanceTokens([...colorTokenNames, ...fontTokenNames])}>
            {t('settings.design.resetOverrides')}
          </button>
        </div>
      ) : null}
      <ul className="settings-theme-library">
        {themes.map((th) => {
          const display = themeDisplayName(th);
          const isActive = th.name === active;
          // A file that does not parse would only give the default look: shown with its reason, not offered.
          const broken = typeof th.problem === 'string' ? th.problem : null;
          // A built-in theme keeps its compiled-in look; only its patch file is lost.
          const unusable = broken !== null && th.source === 'dropin';
          return (
            <li key={th.name} className="settings-theme-card pv-card" data-theme-name={th.name} data-theme-broken={unusable ? '' : undefined}>
              <button type="button" className="settings-theme-choose" aria-pressed={isActive} disabled={unusable && !isActive} onClick={() => writeConfigNow('theme', th.name)}>
                {unusable ? null : <ThemeMiniature theme={th} />}
                <span className="settings-theme-name">{display}</span>
                <span className="pv-meta">
                  {isActive && unusable ? (
                    t('settings.themes.chosenFallback')
                  ) : isActive ? (
                    <>
                      <Check size={12} aria-hidden="true" /> {t('settings.themes.active')}
                    </>
                  ) : th.source === 'bundled' ? (
                    t('settings.themes.bundled')
                  ) : (
                    t('settings.themes.custom')
                  )}
                </span>
              </button>
              {broken !== null ? (
                <p className="settings-theme-broken pv-text-s" role="note">
                  <span className={`pv-badge ${unusable ? 'pv-badge-danger' : 'pv-badge-warning'}`}>{t('settings.themes.broken')}</span> {t('settings.themes.brokenReason').replace('{reason}', broken)}
                </p>
              ) : null}
              <span className="pv-inline">
                {unusable ? null : <ThemeSwatches colors={th.colors} />}
                <span className="pv-push" />
                {!unusable ? (
                  <button type="button" className="pv-btn pv-btn--ghost pv-btn--sm pv-btn--icon" disabled={busy} aria-label={`${t('settings.themes.export')}: ${display}`} title={`${t('settings.themes.export')}: ${display}`} onClick={() => void exportTheme(th.name)}>
                    <Download size={14} aria-hidden="true" />
                  </button>
                ) : null}
                {th.source === 'dropin' ? (
                  <button type="button" className="pv-btn pv-btn--ghost pv-btn--sm pv-btn--icon" disabled={busy} aria-label={`${t('settings.themes.delete')}: ${display}`} title={`${t('settings.themes.delete')}: ${display}`} onClick={() => setConfirm({ kind: 'delete', name: th.name })}>
                    <Trash2 size={14} aria-hidden="true" />
                  </button>
                ) : null}
              </span>
              {confirm?.kind === 'delete' && confirm.name === th.name ? (
                <ConfirmRow label={display} question={t('settings.themes.deleteConfirm')} action={t('settings.themes.delete')} onCancel={() => setConfirm(null)} onConfirm={() => void remove(th.name)} />
              ) : null}
            </li>
          );
        })}
      </ul>
    </SettingsBlock>
  );
}

export function ThemesPage() {
  const [themes, setThemes] = useThemeList();
  return (
    <SettingsGroup title={t('settings.page.themes')} onReset={() => writeConfigList(pageResetEntries('bar/themes'))}>
      <ThemeBlock themes={themes} setThemes={setThemes} />
      <SettingsBlock title={t('settings.themes.communityTitle')}>
        <SettingsRow
          description={t('settings.themes.storeTeaser')}
          control={<button type="button" className="pv-btn pv-btn--sm" onClick={() => shellStore.getState().setSettingsGroup('design/themes')}>{t('settings.themes.storeTeaserAction')}</button>}
        />
      </SettingsBlock>
    </SettingsGroup>
  );
}
