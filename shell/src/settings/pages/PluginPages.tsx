// Installed plugins: the overview with its ZIP import and the detail page.
import { useEffect, useRef, useState } from 'react';
import { Eye, EyeOff, GripVertical, Power, Trash2 } from 'lucide-react';
import { shellStore, useShellStore } from '../../store';
import { errorMessage, invokeCommand, reportFailure } from '../../ipc/wrappers';
import { translate as t } from '../../locale/locale';
import type { PluginListEntry } from '../../ipc/payloads';
import { moveItem, toggleMember } from '../../appearance/rules';
import { PluginIcon } from '../../plugins/PluginIcon';
import { Alert, ConfirmRow, MoveButtons, SettingsBlock, SettingsGroup, SettingsRow, ToggleSwitch } from '../blocks';
import { writeConfigDebounced, writeConfigList, writeConfigNow } from '../writer';
import { pageResetEntries } from '../resets';
import type { PluginListModel } from '../plugins';
import { tileRegistryEntry } from '../plugins';
import { attachReorderList } from '../reorder';
import { AudioLevelControls, useAudioSettings } from './AudioControls';
import { RuntimeStatusBlock } from './RuntimeStatus';
import { StoreUpdateLink } from '../storeParts';

const tileKey = (pluginId: string, tileId: string) => `plugin:${pluginId}:${tileId}`;

function ProvenanceBadges({ plugin }: { plugin: PluginListEntry }) {
  const origin =
    plugin.origin === 'community'
      ? `${t('settings.plugins.originCommunity')}${plugin.version ? ` ${plugin.version}` : ''}`
      : plugin.origin === 'base'
        ? t('settings.plugins.originBase')
        : t('settings.plugins.originUser');
  return (
    <span className="pv-inline">
      <span className="pv-badge">{origin}</span>
      {plugin.blocked ? <span className="pv-badge pv-badge-danger" title={t('settings.plugins.originBlocked').replace('{reason}', plugin.blocked)}>{t('settings.store.stateBlocked')}</span> : null}
      {plugin.modified ? <span className="pv-badge pv-badge-warning">{t('settings.plugins.originModified')}</span> : null}
    </span>
  );
}

function PluginActions({ plugin, tiles, compact, onRemoved }: { plugin: PluginListEntry; tiles: string[]; compact?: boolean; onRemoved: () => void }) {
  const hidden = useShellStore((s) => s.pluginsHidden);
  const deactivated = useShellStore((s) => s.pluginsDeactivated);
  const [busy, setBusy] = useState(false);
  const [failed, setFailed] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const name = t(plugin.name || plugin.id);
  const many = plugin.tiles.length > 1;
  const affects = many ? ` — ${t('settings.plugins.affectsAll').replace('{count}', String(plugin.tiles.length))}` : '';
  const off = deactivated.includes(plugin.id);
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setFailed(false);
    try {
      await work();
    } catch (e) {
      reportFailure(e);
      setFailed(true);
    }
    setBusy(false);
  };
  const toggleHidden = (key: string) =>
    run(async () => {
      const next = toggleMember(shellStore.getState().pluginsHidden, key);
      await writeConfigList([['pluginsHidden', next]]);
      shellStore.getState().setPluginsHidden(next);
    });
  const toggleActive = () =>
    run(async () => {
      const next = toggleMember(shellStore.getState().pluginsDeactivated, plugin.id);
      await writeConfigList([['pluginsDeactivated', next]]);
      shellStore.getState().setPluginsDeactivated(next);
    });
  const remove = () =>
    run(async () => {
      setConfirming(false);
      await invokeCommand('remove_plugin', { pluginId: plugin.id });
      onRemoved();
    });
  const label = (text: string) => (compact ? undefined : text);
  return (
    <div role="group" aria-label={t('settings.plugins.actions').replace('{name}', name)} className="pv-stack pv-tight">
      <span className="pv-inline">
        {tiles.map((key) => {
          const isHidden = hidden.includes(key);
          const tileName = plugin.tiles.find((x) => tileKey(plugin.id, x.id) === key)?.name;
          const text = `${isHidden ? t('settings.plugins.show') : t('settings.plugins.hide')}${many && tileName ? `: ${t(String(tileName))}` : ''}`;
          return (
            <button key={key} type="button" className="pv-btn pv-btn--sm pv-btn--ghost" aria-pressed={!isHidden} aria-label={text} title={text} disabled={busy} onClick={() => void toggleHidden(key)}>
              {isHidden ? <EyeOff size={14} aria-hidden="true" /> : <Eye size={14} aria-hidden="true" />}
              {label(text)}
            </button>
          );
        })}
        <button type="button" className="pv-btn pv-btn--sm pv-btn--ghost" aria-pressed={!off} aria-label={`${off ? t('settings.plugins.switchOn') : t('settings.plugins.switchOff')}${affects}`} title={`${off ? t('settings.plugins.switchOn') : t('settings.plugins.switchOff')}${affects}`} disabled={busy} onClick={() => void toggleActive()}>
          <Power size={14} aria-hidden="true" />
          {label(off ? t('settings.plugins.switchOn') : t('settings.plugins.switchOff'))}
        </button>
        <button type="button" className="pv-btn pv-btn--sm pv-btn--ghost" aria-label={`${t('settings.plugins.delete')}${affects}`} title={`${t('settings.plugins.delete')}${affects}`} disabled={busy} onClick={() => setConfirming(true)}>
          <Trash2 size={14} aria-hidden="true" />
          {label(t('settings.plugins.deleteConfirmAction'))}
        </button>
      </span>
      {confirming ? (
        <ConfirmRow label={name} question={t('settings.plugins.deleteConfirm').replace('{name}', name)} action={t('settings.plugins.deleteConfirmAction')} onCancel={() => setConfirming(false)} onConfirm={() => void remove()} />
      ) : null}
      {failed ? <p role="alert" className="pv-error">{t('settings.plugins.actionFailed')}</p> : null}
    </div>
  );
}

interface Row {
  plugin: PluginListEntry;
  key: string | null;
  tileId: string | null;
}

/** One row per tile of a running plugin in the configured order; a plugin without tiles, one row. */
export function pluginRows(plugins: PluginListEntry[], order: string[]): Row[] {
  const tiles: Row[] = [];
  const others: Row[] = [];
  for (const plugin of plugins) {
    if (plugin.tiles.length === 0) others.push({ plugin, key: null, tileId: null });
    for (const tile of plugin.tiles) tiles.push({ plugin, key: tileKey(plugin.id, tile.id), tileId: tile.id });
  }
  const rank = (r: Row) => {
    const i = order.indexOf(r.key!);
    return i < 0 ? order.length : i;
  };
  tiles.sort((a, b) => rank(a) - rank(b));
  return [...tiles, ...others];
}

/** Failed (with its error as tooltip), off, or the state the running plugin is in. */
function RowState({ plugin, off, tileless }: { plugin: PluginListEntry; off: boolean; tileless: boolean }) {
  if (plugin.status === 'failed')
    return <span className="pv-badge pv-badge-danger" data-plugin-state="failed" title={plugin.error ?? undefined}>{t('settings.plugins.stateFailed')}</span>;
  if (off || tileless || plugin.status === 'deactivated') return <span className="pv-badge" data-plugin-state="off">{t('settings.plugins.stateOff')}</span>;
  return (
    <span className={`pv-badge${plugin.status === 'running' ? ' pv-badge-success' : ''}`} data-plugin-state={plugin.status} title={plugin.error ?? undefined}>
      {t(`settings.plugins.status.${plugin.status}`)}
    </span>
  );
}

function PluginList({ model }: { model: PluginListModel }) {
  const order = useShellStore((s) => s.pluginOrder);
  const hidden = useShellStore((s) => s.pluginsHidden);
  const deactivated = useShellStore((s) => s.pluginsDeactivated);
  const rows = pluginRows(model.plugins ?? [], order);
  const keys = rows.filter((r) => r.key !== null).map((r) => r.key!);
  const list = useRef<HTMLUListElement>(null);
  const keyText = keys.join('\n');
  useEffect(() => {
    if (!list.current) return;
    const order = keyText === '' ? [] : keyText.split('\n');
    return attachReorderList(list.current, { count: order.length, onReorder: (from, to) => writeConfigNow('pluginOrder', moveItem(order, from, to)) });
  }, [keyText]);
  if (rows.length === 0) return <p className="pv-muted">{t('settings.plugins.empty')}</p>;
  return (
    <ul ref={list} className="settings-plugin-list">
      {rows.map((r) => {
        const index = r.key ? keys.indexOf(r.key) : -1;
        const off = deactivated.includes(r.plugin.id);
        const dim = off || r.key === null || hidden.includes(r.key);
        const entry = r.key ? tileRegistryEntry(r.key) : undefined;
        const tile = r.plugin.tiles.find((x) => x.id === r.tileId) ?? r.plugin.tiles[0];
        return (
          <li key={r.key ?? r.plugin.id} className="settings-plugin-row" data-dim={dim ? '' : undefined} data-reorder-index={r.key ? index : undefined}>
            {r.key ? <GripVertical size={14} aria-hidden="true" data-drag-handle="" /> : <span className="settings-handle-space" />}
            <PluginIcon pluginId={r.plugin.id} tileId={tile?.id ?? ''} svg={typeof tile?.iconSvg === 'string' ? tile.iconSvg : undefined} dataUrl={entry?.iconDataUrl} fallback={<span className="settings-item-badge">{(r.plugin.name || r.plugin.id).charAt(0).toUpperCase()}</span>} />
            <button type="button" className="settings-link" onClick={() => shellStore.getState().setSettingsGroup(`plugins/detail/${r.plugin.id}`)}>
              {t(r.plugin.name || r.plugin.id)}
            </button>
            <ProvenanceBadges plugin={r.plugin} />
            <StoreUpdateLink kind="plugin" id={r.plugin.id} compact />
            <span className="pv-push" />
            <RowState plugin={r.plugin} off={off} tileless={r.key === null} />
            {r.key && !off ? <MoveButtons index={index} count={keys.length} onMove={(from, to) => writeConfigNow('pluginOrder', moveItem(keys, from, to))} /> : null}
            <PluginActions plugin={r.plugin} tiles={r.key ? [r.key] : []} compact onRemoved={() => model.drop(r.plugin.id)} />
          </li>
        );
      })}
    </ul>
  );
}

function ZipImportPanel({ onInstalled }: { onInstalled: () => void }) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [done, setDone] = useState(false);
  const [inspected, setInspected] = useState<{ path: string; inspection: Awaited<ReturnType<typeof inspect>> } | null>(null);
  const run = async (work: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    setDone(false);
    try {
      await work();
    } catch (e) {
      reportFailure(e);
      setError(errorMessage(e));
    }
    setBusy(false);
  };
  const choose = () =>
    run(async () => {
      const path = await invokeCommand('choose_settings_file', { purpose: 'pluginZip' });
      if (path === null) return;
      setInspected({ path, inspection: await inspect(path) });
    });
  const install = () =>
    run(async () => {
      const i = inspected!;
      setInspected(null);
      await invokeCommand('install_plugin_zip', { path: i.path, archiveSha256: i.inspection.archiveSha256, previousDigest: i.inspection.previousDigest });
      setDone(true);
      onInstalled();
    });
  const i = inspected?.inspection;
  const question = !i
    ? ''
    : (i.previousDigest === null ? t('settings.plugins.zipConfirm') : i.previousOrigin === 'community' ? t('settings.plugins.zipReplaceCommunity') : t('settings.plugins.zipReplace'))
        .replace('{name}', i.name)
        .replace('{version}', i.version)
        .replace('{previous}', i.previousVersion ?? '?');
  return (
    <SettingsBlock title={t('settings.plugins.zipTitle')}>
      <SettingsRow
        description={t('settings.plugins.zipDescription')}
        control={<button type="button" className="pv-btn pv-btn--sm" disabled={busy} onClick={() => void choose()}>{busy ? t('settings.plugins.zipWorking') : t('settings.plugins.zipImport')}</button>}
      >
        {i && !busy ? (
          <ConfirmRow label={i.name} question={question} action={i.previousDigest === null ? t('settings.plugins.zipInstall') : t('settings.plugins.zipReplaceAction')} onCancel={() => setInspected(null)} onConfirm={() => void install()} />
        ) : null}
        <Alert text={error} />
        {done ? <p role="status" className="pv-ok">{t('settings.plugins.zipDone')}</p> : null}
      </SettingsRow>
    </SettingsBlock>
  );
}

const inspect = (path: string) => invokeCommand('inspect_plugin_zip', { path });

export function PluginsPage({ model }: { model: PluginListModel }) {
  return (
    <SettingsGroup title={t('settings.group.plugins')} onReset={() => writeConfigList(pageResetEntries('plugins'))}>
      <ZipImportPanel onInstalled={model.reload} />
      <RuntimeStatusBlock />
      <SettingsBlock title={t('settings.plugins.installed')}>
        <SettingsRow description={t('settings.plugins.listDescription')} wide>
          {model.error !== null ? (
            <div role="alert" className="pv-alert pv-alert--danger">
              {t('settings.plugins.loadFailed')}
              <button type="button" className="pv-btn pv-btn--sm" onClick={model.reload}>{t('settings.plugins.retry')}</button>
            </div>
          ) : model.plugins === null ? (
            <p className="pv-muted">{t('settings.plugins.loading')}</p>
          ) : (
            <PluginList model={model} />
          )}
        </SettingsRow>
        <SettingsRow
          label={t('settings.store.title')}
          description={t('settings.plugins.storeTeaser')}
          control={<button type="button" className="pv-btn pv-btn--sm" onClick={() => shellStore.getState().setSettingsGroup('plugins/store')}>{t('settings.plugins.storeTeaserAction')}</button>}
        />
      </SettingsBlock>
    </SettingsGroup>
  );
}

export function humanizeSettingKey(key: string): string {
  const text = key
    .replace(/[_-]+/g, ' ')
    .replace(/([a-z0-9])([A-Z])/g, (_, a: string, b: string) => `${a} ${b.toLowerCase()}`)
    .trim();
  return text.charAt(0).toUpperCase() + text.slice(1);
}

const noSettings: Record<string, unknown> = {};

function PluginSettingsForm({ pluginId, schema }: { pluginId: string; schema: unknown }) {
  // One empty object for every plugin without settings: a new one per read would never settle.
  const values = useShellStore((s) => {
    const v = s.pluginSettings[pluginId];
    return v && typeof v === 'object' ? (v as Record<string, unknown>) : noSettings;
  });
  const props = (schema as { properties?: unknown } | null)?.properties;
  if (!props || typeof props !== 'object' || Array.isArray(props)) return null;
  const set = (key: string, value: unknown, debounced: boolean) => {
    shellStore.getState().patchPluginSetting(pluginId, key, value);
    (debounced ? writeConfigDebounced : writeConfigNow)(`plugins.${pluginId}.${key}`, value);
  };
  return (
    <div className="pv-stack pv-tight">
      {Object.entries(props as Record<string, Record<string, unknown>>).map(([key, p]) => {
        const label = typeof p.title === 'string' ? p.title : humanizeSettingKey(key);
        const description = typeof p.description === 'string' ? p.description : undefined;
        const value = Object.hasOwn(values, key) ? values[key] : p.default;
        let control;
        if (Array.isArray(p.enum) && p.enum.every((x) => typeof x === 'string')) {
          const options = p.enum as string[];
          control = (
            <select className="pv-select" aria-label={label} value={typeof value === 'string' ? value : options[0] ?? ''} onChange={(e) => set(key, e.target.value, false)}>
              {options.map((o) => <option key={o} value={o}>{o}</option>)}
            </select>
          );
        } else if (p.type === 'boolean') control = <ToggleSwitch label={label} checked={value === true} onChange={(v) => set(key, v, false)} />;
        else if (p.type === 'number' || p.type === 'integer')
          control = <input className="pv-input" inputMode="decimal" aria-label={label} defaultValue={typeof value === 'number' ? String(value) : '0'} onChange={(e) => {
            const n = e.target.value.trim() === '' ? 0 : Number(e.target.value);
            if (Number.isFinite(n)) set(key, n, true);
          }} />;
        else if (p.type === 'string') control = <input className="pv-input" aria-label={label} defaultValue={typeof value === 'string' ? value : ''} onChange={(e) => set(key, e.target.value, true)} />;
        else if (p.type === 'array' && (p.items as { type?: unknown } | undefined)?.type === 'string')
          control = <input className="pv-input" aria-label={label} placeholder={t('settings.plugins.listHint')} defaultValue={Array.isArray(value) ? value.filter((x) => typeof x === 'string').join(', ') : ''} onChange={(e) => set(key, e.target.value.split(',').map((x) => x.trim()).filter((x) => x !== ''), true)} />;
        else control = <span className="pv-meta">{t('settings.plugins.inPlugin')}</span>;
        return <SettingsRow key={key} label={label} description={description} control={control} />;
      })}
    </div>
  );
}

export function PluginDetailPage({ id, model }: { id: string; model: PluginListModel }) {
  const deactivated = useShellStore((s) => s.pluginsDeactivated);
  const hidden = useShellStore((s) => s.pluginsHidden);
  const audio = useAudioSettings();
  const plugin = model.plugins?.find((p) => p.id === id);
  const title = plugin ? t(plugin.name || plugin.id) : id;
  let body;
  if (model.plugins === null) body = <p className="pv-muted">{t('settings.plugins.loading')}</p>;
  else if (!plugin) body = <p className="pv-muted">{t('settings.plugins.missing')}</p>;
  else {
    const tiles = plugin.tiles.map((x) => tileKey(plugin.id, x.id));
    const status = deactivated.includes(plugin.id) ? 'deactivated' : plugin.status;
    const tone = status === 'running' ? ' pv-badge-success' : status === 'failed' ? ' pv-badge-danger' : '';
    const level = audio.audio ? (audio.audio.plugins[plugin.id] ?? { volume: 100, muted: false }) : null;
    body = (
      <div className="pv-card pv-stack">
        <div className="pv-inline">
          <strong>{title}</strong>
          <ProvenanceBadges plugin={plugin} />
          <StoreUpdateLink kind="plugin" id={plugin.id} />
          {plugin.version && plugin.origin !== 'community' ? <span className="pv-meta">v{plugin.version}</span> : null}
          <span className={`pv-badge${tone}`}>{t(`settings.plugins.status.${status}`)}</span>
          {tiles.length > 0 && tiles.every((k) => hidden.includes(k)) ? <span className="pv-badge">{t('settings.plugins.stateHidden')}</span> : null}
        </div>
        {plugin.description ? <p>{t(plugin.description)}</p> : null}
        {plugin.status === 'failed' ? <p className="pv-error">{t('settings.plugins.startFailed')}</p> : null}
        {plugin.status === 'starting' && plugin.error ? <p className="pv-warn" data-plugin-waiting="">{t('settings.plugins.waitingRuntime')}</p> : null}
        {plugin.blocked ? <p className="pv-error">{t('settings.plugins.originBlocked').replace('{reason}', plugin.blocked)}</p> : null}
        {tiles.length > 1 ? <p className="pv-muted pv-text-s">{t('settings.plugins.sharedSettings').replace('{count}', String(tiles.length))}</p> : null}
        <PluginActions plugin={plugin} tiles={tiles} onRemoved={() => {
          model.drop(plugin.id);
          shellStore.getState().setSettingsGroup('plugins');
          requestAnimationFrame(() => document.getElementById('settings-content')?.focus());
        }} />
        <PluginSettingsForm pluginId={plugin.id} schema={plugin.settingsSchema} />
        <SettingsRow label={t('settings.audio.plugin')} description={t('settings.audio.pluginDescription')} wide>
          <AudioLevelControls model={audio} path={`audio.plugins.${plugin.id}`} level={level} />
          {audio.audio?.muted ? <p className="pv-warn pv-text-s">{t('settings.audio.masterMuted')}</p> : null}
        </SettingsRow>
      </div>
    );
  }
  return <SettingsGroup title={title}>{body}</SettingsGroup>;
}
