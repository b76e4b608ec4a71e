// The product logo, drawn in the text colour through its shape.
import { useEffect, useState } from 'react';
import { translate } from '../locale/locale';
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
export function Logo() {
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
