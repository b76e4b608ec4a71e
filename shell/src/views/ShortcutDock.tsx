// The bar's pinned shortcuts as dock buttons: the resolved icon (the host hands it over as a data
// URL; a web address among the candidates is never fetched from the bar), the label where the
// configuration places it, and a click that launches the pin. A pin without an icon shows its
// initial so it stays a target.
import type { CSSProperties } from 'react';
import { useShellStore } from '../store';
import { reportFailure } from '../ipc/wrappers';
import { launchShortcut } from './shortcutLaunch';
import { translate } from '../locale/locale';
import type { PinnedShortcut } from '../ipc/payloads';

/** The image every window draws for a pin: an inlined one only, so nothing is fetched from a page. */
export function shortcutIcon(pin: Pick<PinnedShortcut, 'icons'>): string | null {
  const icon = (pin.icons ?? []).find((i): i is string => typeof i === 'string' && i.startsWith('data:image/'));
  return icon ?? null;
}

export function ShortcutDock() {
  const { pinned, labels, iconSize, labelSize } = useShellStore((s) => s.shortcuts);
  const placement = labels === 'right' || labels === 'below' ? labels : 'hidden';
  const style = {
    '--pv-shortcut-icon-size': `${iconSize / 16}rem`,
    '--pv-shortcut-label-size': `${labelSize / 16}rem`,
  } as CSSProperties;
  return (
    <div className="pv-shortcuts" data-shortcut-zone="" data-pv-labels={placement} style={style}>
      {pinned.length === 0 ? <span className="pv-faint pv-shortcuts-empty">{translate('shortcuts.empty')}</span> : null}
      {pinned.map((p) => {
        const id = String(p.id);
        if (p.separator === true) return <span key={id} className="pv-shortcut-sep" role="separator" data-shortcut-id={id} />;
        const label = String(p.label ?? '');
        const icon = shortcutIcon(p);
        return (
          <button
            key={id}
            type="button"
            className="pv-shortcut"
            data-shortcut-id={id}
            aria-label={label}
            data-pv-tooltip={placement === 'hidden' && label !== '' ? label : undefined}
            onClick={() => void launchShortcut(id).catch(reportFailure)}
          >
            {icon !== null ? (
              <img className="pv-shortcut-icon" src={icon} alt="" draggable={false} />
            ) : (
              <span className="pv-shortcut-icon pv-shortcut-initial" aria-hidden="true">{label.charAt(0).toUpperCase() || '?'}</span>
            )}
            {placement !== 'hidden' && label !== '' ? <span className="pv-shortcut-label">{label}</span> : null}
          </button>
        );
      })}
    </div>
  );
}
