import { memo, useEffect, type CSSProperties, type ReactNode } from 'react';
import { Settings } from 'lucide-react';
import { shellStore, useShellStore } from '../store';
import { pluginsSelectors, pluginUiKey } from '../store/plugins/slice';
import { registeredTileAccent, tileRegistry, type TileRecord } from '../plugins/tileRegistry';
import { PluginHtml } from '../plugins';
import { openSettings, toggleSettings } from '../ipc/surface';
import { invokeSerial, reportFailure } from '../ipc/wrappers';
import { translate } from '../locale/locale';
import { isUpdateOfferVisible } from '../updates/appUpdates';
import { barArrangement, splitColumns, type ArrangedRow, type BarArrangement, type ZoneKind } from '../appearance/arrangement';
import { tileFlyouts } from './tileFlyout';
import { ShortcutDock } from './ShortcutDock';
import { ZoneDivider, OverlayToggle, rowHeightStyle, tallestCover } from './BarRows';
import { reorderTiles, useBarReorder } from './barReorder';
import { shortcutRowNeed } from '../appearance/magnify';
import { readMagnifyScale } from '../store/valueRules';

interface BarTileProps {
  tile: TileRecord;
  index: number;
  hoverPeek: boolean;
  pluginAccent: boolean;
}

// A tile reads its own rendering from the store: a plugin's new pass renders that tile again,
// not the bar with every other tile, the shortcuts and the gear.
const BarTile = memo(function BarTile({ tile: t, index, hoverPeek, pluginAccent }: BarTileProps) {
  const html = useShellStore((s) => s.pluginUi[pluginUiKey(t.pluginId, t.tile.id, 'tile')]);
  const hasFlyout = t.tile.hasFlyout === true;
  const tileScale = typeof t.tile.tileScale === 'string' ? t.tile.tileScale : undefined;
  return (
    <span
      className="pv-tile"
      data-tile-id={t.id}
      data-bar-tile=""
      data-reorder-index={index}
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

function PluginTiles({ tiles }: { tiles: TileRecord[] }) {
  const hoverPeek = useShellStore((s) => s.effects.hoverPeek?.enabled === true);
  const pluginAccent = useShellStore((s) => s.appearance.pluginAccent === 'plugin');
  const pluginStatus = useShellStore((s) => s.pluginStatus);
  const keys = tiles.map((t) => t.id);
  const reorderRef = useBarReorder(tiles.length, (from, to) => void reorderTiles(keys, from, to));
  return (
    <div className="pv-tiles" ref={reorderRef}>
      {tiles.length === 0 ? <span className="pv-faint">{translate('plugins.empty')}</span> : null}
      {tiles.map((t, index) => {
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
              data-reorder-index={index}
              data-plugin-status="failed"
              data-pv-tooltip={failure.error ?? undefined}
              role="status"
            >
              {translate('plugin.failed')}
            </span>
          );
        }
        return <BarTile key={t.id} tile={t} index={index} hoverPeek={hoverPeek} pluginAccent={pluginAccent} />;
      })}
    </div>
  );
}

function SettingsButton() {
  const updateBadge = useShellStore((s) => isUpdateOfferVisible(s));
  const communityCount = useShellStore((s) => s.communityUpdates.length);
  const badge = updateBadge ? translate('settings.update.badge') : communityCount > 0 ? String(communityCount) : null;
  return (
    <button
      type="button"
      className="pv-settings-button"
      data-testid="settings-button"
      // Its click reads whether the settings window has the keyboard: the press moves it nowhere,
      // neither to the bar nor, by focusing the button, through the bar's focus rule.
      data-keeps-keyboard=""
      onMouseDown={(e) => e.preventDefault()}
      aria-label={translate('settings.title')}
      onClick={() => toggleSettings().catch(reportFailure)}
    >
      <Settings size={16} />
      {badge !== null ? <span className="pv-badge">{badge}</span> : null}
    </button>
  );
}

function Zone({ kind, arrangement, tiles }: { kind: ZoneKind; arrangement: BarArrangement; tiles: TileRecord[] }) {
  return (
    <div className="pv-zone" data-zone={kind} data-align={arrangement.align[kind]} data-capture={`zone:${kind}`}>
      {kind === 'shortcuts' ? <ShortcutDock /> : <PluginTiles tiles={tiles} />}
    </div>
  );
}

function BarRow({ row, arrangement, tiles }: { row: ArrangedRow; arrangement: BarArrangement; tiles: TileRecord[] }) {
  const split = arrangement.divider !== null && row.zones.length === 2;
  const soloToggle = arrangement.variant === 'solo' && row.main;
  const end = soloToggle || row.gear;
  // The heights the tiles publish size their row.
  const tallest = useShellStore((s) => (row.zones.includes('plugins') ? tallestCover(s.coverHeights, tiles) : 0));
  // And so do the shortcuts' icons, with room for them magnified.
  const shortcuts = useShellStore((s) => s.shortcuts);
  const magnify = useShellStore((s) => s.effects.hoverMagnify);
  const need = row.zones.includes('shortcuts') && shortcuts.pinned.some((p) => p.separator !== true)
    ? shortcutRowNeed(shortcuts.iconSize, readMagnifyScale(magnify?.enabled, magnify?.scale), shortcuts.labels === 'below' ? shortcuts.labelSize : null)
    : undefined;
  const style = {
    gridTemplateColumns: split ? splitColumns(arrangement.divider ?? 0.5) : end ? 'minmax(0, 1fr) auto' : 'minmax(0, 1fr)',
    ...rowHeightStyle(tallest, need),
  } as CSSProperties;
  // The slid-out row of a solo bar is its own capture target.
  const overlay = arrangement.variant === 'solo' && !row.main;
  return (
    <div
      className="pv-bar"
      data-bar-root=""
      data-bar-row={row.main ? 'main' : 'second'}
      data-bar-overlay={overlay ? '' : undefined}
      data-capture={overlay ? 'overlay' : undefined}
      style={style}
    >
      <Zone kind={row.zones[0]} arrangement={arrangement} tiles={tiles} />
      {split ? <ZoneDivider ratio={arrangement.divider ?? 0.5} /> : null}
      {split ? <Zone kind={row.zones[1]} arrangement={arrangement} tiles={tiles} /> : null}
      {end ? (
        <span className="pv-bar-end">
          {soloToggle ? <OverlayToggle arrangement={arrangement} /> : null}
          {row.gear ? <SettingsButton /> : null}
        </span>
      ) : null}
    </div>
  );
}

export function BarView({ onMounted }: { onMounted?: () => void }) {
  useShellStore((s) => s.registryVersion);
  const layout = useShellStore((s) => s.layout);
  const appearance = useShellStore((s) => s.appearance);
  const overlayOpen = useShellStore((s) => s.overlayOpen);
  const arrangement = barArrangement(layout, appearance, { overlayOpen });
  // The gap to the screen edges: the window is sized to hold it, so the bar's place and its
  // reservation both follow.
  const dockStyle = {
    '--pv-bar-margin': `${arrangement.margin}px`,
    '--pv-bar-max-width': arrangement.width === 'full' && arrangement.maxWidth > 0 ? `${arrangement.maxWidth}px` : undefined,
  } as CSSProperties;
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
  const dock = (rows: ReactNode) => (
    <div
      className="pv-dock"
      data-bar-dock=""
      data-input-region=""
      data-pv-edge={arrangement.edge}
      data-pv-width={arrangement.width}
      data-pv-variant={arrangement.variant}
      data-bar-chrome={arrangement.barChrome}
      data-tile-chrome={arrangement.tileChrome}
      style={dockStyle}
    >
      {rows}
    </div>
  );
  if (legalRequired) {
    // Until the terms are accepted the bar offers nothing but the way to them.
    return dock(
      <div className="pv-bar" data-bar-root="" data-bar-row="main">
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
      </div>,
    );
  }
  return dock(
    arrangement.rows.map((row) => (
      <BarRow key={row.main ? 'main' : 'second'} row={row} arrangement={arrangement} tiles={tiles} />
    )),
  );
}
