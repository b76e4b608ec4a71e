// The footer: the logo, the version chip and the language picker.
import { useEffect, useState } from 'react';
import { Globe } from 'lucide-react';
import { shellStore, useShellStore } from '../store';
import { invokeCommand, reportFailure } from '../ipc/wrappers';
import { translate as t } from '../locale/locale';
import { isUpdateOfferVisible } from '../updates/appUpdates';
import { Logo } from './Logo';
import { useAppVersion } from './window';
import { writeConfigNow } from './writer';
import { RouteUpdateMarker } from './markers';

/** A language's own name in that language, first letter upper-cased. */
export function languageDisplayName(code: string): string {
  let name = code;
  try {
    const tag = code.replace(/_/g, '-');
    name = new Intl.DisplayNames([tag], { type: 'language' }).of(tag) ?? code;
  } catch {
    name = code;
  }
  return name.charAt(0).toUpperCase() + name.slice(1);
}

function Flag({ code }: { code: string }) {
  const primary = code.split(/[-_]/)[0].toLowerCase();
  if (primary === 'de') {
    return (
      <svg className="settings-flag" viewBox="0 0 5 3" aria-hidden="true">
        <rect width="5" height="1" y="0" fill="#000" />
        <rect width="5" height="1" y="1" fill="#d00" />
        <rect width="5" height="1" y="2" fill="#ffce00" />
      </svg>
    );
  }
  if (primary === 'en') {
    return (
      <svg className="settings-flag" viewBox="0 0 60 30" aria-hidden="true">
        <rect width="60" height="30" fill="#012169" />
        <path d="M0,0 L60,30 M60,0 L0,30" stroke="#fff" strokeWidth="6" />
        <path d="M30,0 v30 M0,15 h60" stroke="#fff" strokeWidth="10" />
        <path d="M30,0 v30 M0,15 h60" stroke="#c8102e" strokeWidth="6" />
      </svg>
    );
  }
  return <Globe size={14} aria-hidden="true" />;
}

/** The languages of the system settings, fetched once; until then only the current one. */
export function useLanguages(): string[] {
  const language = useShellStore((s) => s.language);
  const [languages, setLanguages] = useState<string[] | null>(null);
  useEffect(() => {
    let live = true;
    invokeCommand('get_system_settings').then(
      (s) => live && setLanguages(s.languages),
      (e) => live && reportFailure(e),
    );
    return () => {
      live = false;
    };
  }, []);
  const list = languages ?? [language];
  return list.includes(language) ? list : [language, ...list];
}

export function LanguagePicker() {
  const language = useShellStore((s) => s.language);
  const languages = useLanguages();
  return (
    <label className="settings-language pv-inline">
      <Flag code={language} />
      <select className="pv-select" aria-label={t('settings.system.language')} value={language} onChange={(e) => writeConfigNow('language', e.target.value)}>
        {languages.map((code) => (
          <option key={code} value={code}>
            {languageDisplayName(code)}
          </option>
        ))}
      </select>
    </label>
  );
}

export function SettingsFooter() {
  const version = useAppVersion();
  const badge = useShellStore((s) => isUpdateOfferVisible(s));
  const title = badge ? t('settings.update.badge') : t('settings.page.about');
  return (
    <footer className="settings-footer">
      <Logo />
      <button type="button" className="pv-chip settings-version" title={title} onClick={() => shellStore.getState().setSettingsGroup('system/about')}>
        {version === null || version === 'dev' ? version : `v${version}`}
        {badge ? <RouteUpdateMarker route="system/about" /> : null}
      </button>
      <span className="pv-push" />
      <LanguagePicker />
    </footer>
  );
}
