import { useEffect, useState } from 'react';
import { X } from 'lucide-react';
import { useShellStore } from '../store';
import { errorMessage, invokeCommand, reportFailure } from '../ipc/wrappers';
import { closeSettings } from '../ipc/surface';
import { translate } from '../locale/locale';
import { themeDisplayName } from '../appearance/rules';
import type { ThemeInfo } from '../ipc/payloads';
import logoUrl from '../assets/plivor-logo.svg';

/** The product logo, drawn in the text colour through its shape. */
function Logo() {
  const mask = `url("${logoUrl}") center / contain no-repeat`;
  return (
    <span
      role="img"
      aria-label={translate('settings.info.logoLabel')}
      data-plivor-logo=""
      style={{ display: 'inline-block', width: '6.7rem', height: '2rem', background: 'var(--pv-text)', mask, WebkitMask: mask }}
    />
  );
}

/** The settings window's frame with its theme picker; the full pages arrive with the settings module. */
export default function SettingsPanel({ onMounted, preview = false }: { onMounted?: () => void; preview?: boolean }) {
  const theme = useShellStore((s) => s.theme);
  const [themes, setThemes] = useState<ThemeInfo[]>([]);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    onMounted?.();
  }, [onMounted]);
  useEffect(() => {
    invokeCommand('list_themes').then(setThemes, (e) => setError(errorMessage(e)));
  }, [theme]);
  const choose = async (name: string) => {
    setError(null);
    try {
      await invokeCommand('update_config', { path: 'theme', value: name });
    } catch (e) {
      setError(errorMessage(e));
    }
  };
  return (
    <section className={`pv-settings${preview ? ' pv-settings-inline' : ''}`} aria-label={translate('settings.title')}>
      <header>
        <h1>
          <Logo />
          <span>{translate('settings.title')}</span>
        </h1>
        <button type="button" aria-label={translate('settings.close')} onClick={() => closeSettings().catch(reportFailure)}>
          <X size={16} />
        </button>
      </header>
      <h2>{translate('settings.design.theme')}</h2>
      <div className="pv-theme-list" role="radiogroup">
        {themes.map((t) => (
          <button
            key={t.name}
            type="button"
            role="radio"
            aria-checked={t.name === theme}
            data-theme-name={t.name}
            onClick={() => void choose(t.name)}
          >
            <span className="pv-swatch" style={{ background: t.colors.surface, borderColor: t.colors.accent }} />
            {themeDisplayName(t)}
          </button>
        ))}
      </div>
      {error !== null ? <p role="alert">{error}</p> : null}
    </section>
  );
}
