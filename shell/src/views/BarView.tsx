import { memo, useEffect, type CSSProperties } from 'react';
import { Settings } from 'lucide-react';
import { shellStore, useShellStore } from '../store';
import { pluginsSelectors, pluginUiKey } from '../store/plugins/slice';
import { registeredTileAccent, tileRegistry, type TileRecord } from '../plugins/tileRegistry';
import { PluginHtml } from '../plugins';
import { openSettings, toggleSettings } from '../ipc/surface';
import { invokeSerial, reportFailure } from '../ipc/wrappers';
import { translate } from '../locale/locale';
import { isUpdateOfferVisible } from '../updates/appUpdates';
import { clampBarMargin } from '../appearance/rules';
import { tileFlyouts } from './tileFlyout';
import { ShortcutDock } from './ShortcutDock';

interface BarTileProps {
  tile: TileRecord;
  hoverPeek: boolean;
  pluginAccent: boolean;
}

// A tile reads its own rendering from the store: a plugin's new pass renders that tile again,
// not the bar with every other tile, the shortcuts and the gear.
const BarTile = memo(function BarTile({ tile: t, hoverPeek, pluginAccent }: BarTileProps) {
  const html = useShellStore((s) => s.pluginUi[pluginUiKey(t.pluginId, t.tile.id, 'tile')]);
  const hasFlyout = t.tile.hasFlyout === true;
  const tileScale = typeof t.tile.tileScale === 'string' ? t.tile.tileScale : undefined;
  return (
    <span
      className="pv-tile"
      data-tile-id={t.id}
      data-bar-tile=""
      data-tile-scale={tileScale}
      // A peeking tile shows its flyout instead of a tooltip.
      data-hover-flyout={hasFlyout && hoverPeek ? '' : undefined}
      data-tile-flyout={hasFlyout ? '' : undefined}
      onPointerDown={() => tileFlyouts.press(t.id)}
      onClick={(e) => tileFlyouts.click(t.id, e.currentTarget, hasFlyout)}
    >
      {html ? (
        <PluginHtml
          pluginId={t.pluginId}
          tileId={t.tile.id}
          html={html}
          target="tile"
          tileKey={t.id}
          tileScale={tileScale}
          style={pluginAccent ? registeredTileAccent(t.pluginId, t.tile.id) : undefined}
        />
      ) : (
        t.meta.name
      )}
    </span>
  );
});

export function BarView({ onMounted }: { onMounted?: () => void }) {
  useShellStore((s) => s.registryVersion);
  const pluginAccent = useShellStore((s) => s.appearance.pluginAccent === 'plugin');
  const updateBadge = useShellStore((s) => isUpdateOfferVisible(s));
  const communityCount = useShellStore((s) => s.communityUpdates.length);
  const edge = useShellStore((s) => (s.layout.position === 'top' ? 'top' : 'bottom'));
  const width = useShellStore((s) => (s.layout.width === 'full' ? 'full' : 'auto'));
  // The gap to the screen edges: the window is sized to hold it, so the bar's place and its
  // reservation both follow.
  const margin = useShellStore((s) => clampBarMargin(s.layout.margin));
  const dockStyle = { '--pv-bar-margin': `${margin}px` } as CSSProperties;
  const hoverPeek = useShellStore((s) => s.effects.hoverPeek?.enabled === true);
  const pluginStatus = useShellStore((s) => s.pluginStatus);
  const openFlyout = useShellStore((s) => s.openFlyout);
  useEffect(() => {
    onMounted?.();
  }, [onMounted]);
  // The flyout of a plugin that failed shows what its dead instance left: it closes.
  useEffect(() => {
    const owner = openFlyout === null ? undefined : tileRegistry.get(openFlyout)?.pluginId;
    if (owner === undefined || !pluginsSelectors.failed(owner)(shellStore.getState())) return;
    shellStore.getState().closeFlyout();
    invokeSerial('close_flyout', {}).catch(reportFailure);
  }, [openFlyout, pluginStatus]);
  const hidden = useShellStore((s) => s.pluginsHidden);
  const legalRequired = useShellStore((s) => s.legalRequired);
  // The registry reads the order from the store; a new order alone must lay the tiles out again.
  useShellStore((s) => s.pluginOrder);
  const tiles = tileRegistry.list().filter((t) => !hidden.includes(t.id));
  const badge = updateBadge ? translate('settings.update.badge') : communityCount > 0 ? String(communityCount) : null;
  if (legalRequired) {
    // Until the terms are accepted the bar offers nothing but the way to them.
    return (
      <div className="pv-bar" data-bar-dock="" data-input-region="" data-bar-root="" data-pv-edge={edge} data-pv-width={width} style={dockStyle}>
        <div className="pv-tiles">
          <button
            type="button"
            className="pv-tile pv-legal-tile"
            data-bar-tile=""
            data-legal-tile=""
            onClick={() => openSettings('legal').catch(reportFailure)}
          >
            {translate('settings.group.legal')}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="pv-bar" data-bar-dock="" data-input-region="" data-bar-root="" data-pv-edge={edge} data-pv-width={width} style={dockStyle}>
      <ShortcutDock />
      <div className="pv-tiles">
        {tiles.length === 0 ? <span className="pv-faint">{translate('plugins.empty')}</span> : null}
        {tiles.map((t) => {
          // A failed plugin's tile shows its status, with the reason as its tooltip: nothing of
          // the dead instance, no flyout and no action for a process that is not there.
          const failure = pluginStatus[t.pluginId]?.status === 'failed' ? pluginStatus[t.pluginId] : null;
          if (failure) {
            return (
              <span
                key={t.id}
                className="pv-tile"
                data-tile-id={t.id}
                data-bar-tile=""
                data-plugin-status="failed"
                data-pv-tooltip={failure.error ?? undefined}
                role="status"
              >
                {translate('plugin.failed')}
              </span>
            );
          }
          return <BarTile key={t.id} tile={t} hoverPeek={hoverPeek} pluginAccent={pluginAccent} />;
        })}
      </div>
      <button
        type="button"
        className="pv-settings-button"
        data-testid="settings-button"
        aria-label={translate('settings.title')}
        onClick={() => toggleSettings().catch(reportFailure)}
      >
        <Settings size={16} />
        {badge !== null ? <span className="pv-badge">{badge}</span> : null}
      </button>
    </div>
  );
}
