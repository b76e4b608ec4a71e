import { useEffect, useState } from 'react';
import { X } from 'lucide-react';
import { useShellStore } from '../store';
import { errorMessage, invokeCommand, reportFailure } from '../ipc/wrappers';
import { closeSurface } from '../ipc/surface';
import { translate } from '../locale/locale';
import { themeDisplayName } from '../appearance/rules';
import type { ThemeInfo } from '../ipc/payloads';
import logoUrl from '../assets/plivor-logo.svg';

/** Whether the page has been on screen yet. */
function useShownOnce(): boolean {
  const [shown, setShown] = useState(() => document.visibilityState === 'visible');
  useEffect(() => {
    if (shown) return;
    const check = () => {
      if (document.visibilityState === 'visible') setShown(true);
    };
    document.addEventListener('visibilitychange', check);
    check();
    return () => document.removeEventListener('visibilitychange', check);
  }, [shown]);
  return shown;
}

/**
 * The product logo, drawn in the text colour through its shape. The settings window starts
 * hidden, and an image of vector markup is a document of its own for the engine: it is loaded
 * when the window is first shown, and the mask applied once it is decoded, so the box never
 * shows as a solid block.
 */
function Logo() {
  const shown = useShownOnce();
  const [decoded, setDecoded] = useState(false);
  useEffect(() => {
    if (!shown) return;
    let live = true;
    const done = () => {
      if (live) setDecoded(true);
    };
    const image = new Image();
    image.src = logoUrl;
    if (typeof image.decode === 'function') image.decode().then(done, done);
    else image.onload = image.onerror = done;
    return () => {
      live = false;
    };
  }, [shown]);
  const mask = `url("${logoUrl}") center / contain no-repeat`;
  return (
    <span
      role="img"
      aria-label={translate('settings.info.logoLabel')}
      data-plivor-logo=""
      style={{
        display: 'inline-block',
        width: '6.7rem',
        height: '2rem',
        ...(decoded ? { background: 'var(--pv-text)', mask, WebkitMask: mask } : {}),
      }}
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
    <section
      className={`pv-settings${preview ? ' pv-settings-inline' : ''}`}
      aria-label={translate('settings.title')}
      data-capture="settings"
    >
      <header>
        <h1>
          <Logo />
          <span>{translate('settings.title')}</span>
        </h1>
        <button type="button" aria-label={translate('settings.close')} onClick={() => closeSurface().catch(reportFailure)}>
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
