// The context menu's entries: the sets the windows build for a plugin tile, a pinned shortcut
// and the bar itself, and the entries a plugin declares in `data-context-items`. Plugin data
// only ever becomes plugin actions bound to that plugin's own tile: a plugin never chooses the
// kind of command an entry runs.
import { translate } from '../locale/locale';

export type MenuCommand =
  | { type: 'plugin-action'; pluginId: string; tileId: string; action: string; value?: string }
  | { type: 'launch-shortcut'; id: string }
  | { type: 'remove-shortcut'; id: string }
  | { type: 'toggle-tile'; id: string }
  | { type: 'toggle-plugin'; id: string }
  | { type: 'remove-plugin'; id: string }
  | { type: 'open-settings'; group?: string };

export interface MenuAction {
  id: string;
  label: string;
  icon?: string;
  danger?: true;
  disabled?: true;
  checked?: boolean;
  command: MenuCommand;
}
export interface MenuSeparator {
  id: string;
  separator: true;
}
export interface MenuSubmenu {
  id: string;
  label: string;
  icon?: string;
  disabled?: true;
  items: MenuAction[];
}
export type MenuEntry = MenuAction | MenuSeparator | MenuSubmenu;

export const MAX_PLUGIN_MENU_TEXT = 4096;
export const MAX_PLUGIN_MENU_ENTRIES = 12;
const MAX_LABEL = 64;
const MAX_ACTION = 64;
const MAX_VALUE = 512;

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);
const scalars = (s: string) => Array.from(s).length;

export const isSeparator = (e: unknown): e is MenuSeparator => isObject(e) && e.separator === true;
export const isSubmenu = (e: unknown): e is MenuSubmenu => isObject(e) && Array.isArray(e.items) && !isSeparator(e);

/** Splits a tile key "plugin:<pluginId>:<tileId>" at the first colon after the prefix. */
export function splitTileKey(key: string): { pluginId: string; tileId: string } | null {
  if (!key.startsWith('plugin:')) return null;
  const rest = key.slice('plugin:'.length);
  const colon = rest.indexOf(':');
  if (colon < 0) return null;
  return { pluginId: rest.slice(0, colon), tileId: rest.slice(colon + 1) };
}

function pluginLabel(raw: unknown): string | null {
  if (typeof raw !== 'string') return null;
  const label = raw.trim();
  if (label === '') return null;
  const chars = Array.from(label);
  return chars.length > MAX_LABEL ? `${chars.slice(0, MAX_LABEL - 1).join('')}…` : label;
}

function pluginAction(raw: Record<string, unknown>, id: string, pluginId: string, tileId: string): MenuAction | null {
  const label = pluginLabel(raw.label);
  if (label === null) return null;
  const action = raw.action;
  if (typeof action !== 'string' || scalars(action) < 1 || scalars(action) > MAX_ACTION) return null;
  const value = raw.value;
  if (value !== undefined && value !== null && (typeof value !== 'string' || scalars(value) > MAX_VALUE)) return null;
  const command: MenuCommand = { type: 'plugin-action', pluginId, tileId, action };
  if (typeof value === 'string') command.value = value;
  const entry: MenuAction = { id, label, command };
  if (raw.danger === true) entry.danger = true;
  if (raw.disabled === true) entry.disabled = true;
  if (typeof raw.checked === 'boolean') entry.checked = raw.checked;
  return entry;
}

/** Drops separators at either end and doubled ones. */
export function tidySeparators(entries: MenuEntry[]): MenuEntry[] {
  const out: MenuEntry[] = [];
  for (const e of entries) {
    if (isSeparator(e) && (out.length === 0 || isSeparator(out[out.length - 1]))) continue;
    out.push(e);
  }
  while (out.length > 0 && isSeparator(out[out.length - 1])) out.pop();
  return out;
}

/** The entries of a plugin's `data-context-items`, or none when the text gives no usable entry. */
export function parsePluginMenu(text: string | null | undefined, pluginId: string, tileId: string): MenuEntry[] {
  if (typeof text !== 'string' || text.length > MAX_PLUGIN_MENU_TEXT) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  const entries: MenuEntry[] = [];
  parsed.slice(0, MAX_PLUGIN_MENU_ENTRIES).forEach((raw, i) => {
    const id = `plugin-${i}`;
    if (isSeparator(raw)) {
      entries.push({ id, separator: true });
      return;
    }
    if (!isObject(raw)) return;
    if (Array.isArray(raw.items)) {
      const label = pluginLabel(raw.label);
      if (label === null) return;
      const items = raw.items
        .slice(0, MAX_PLUGIN_MENU_ENTRIES)
        .map((sub, j) => (isObject(sub) && !Array.isArray(sub.items) ? pluginAction(sub, `${id}-${j}`, pluginId, tileId) : null))
        .filter((x): x is MenuAction => x !== null);
      if (items.length === 0) return;
      const submenu: MenuSubmenu = { id, label, items };
      if (raw.disabled === true) submenu.disabled = true;
      entries.push(submenu);
      return;
    }
    const entry = pluginAction(raw, id, pluginId, tileId);
    if (entry) entries.push(entry);
  });
  const tidy = tidySeparators(entries);
  return tidy.some((e) => !isSeparator(e)) ? tidy : [];
}

/** Hide the tile, deactivate or delete its plugin, open the plugin's settings. */
export function tileEntries(tileKey: string, pluginId: string): MenuEntry[] {
  return [
    { id: 'tile-hide', label: translate('menu.plugin.hide'), icon: 'eye-off', command: { type: 'toggle-tile', id: tileKey } },
    { id: 'tile-sep-1', separator: true },
    { id: 'plugin-deactivate', label: translate('menu.plugin.deactivate'), icon: 'power', command: { type: 'toggle-plugin', id: pluginId } },
    {
      id: 'plugin-delete',
      label: translate('menu.plugin.delete'),
      icon: 'trash-2',
      items: [
        { id: 'plugin-delete-confirm', label: translate('menu.plugin.deleteConfirm'), danger: true, command: { type: 'remove-plugin', id: pluginId } },
      ],
    },
    { id: 'tile-sep-2', separator: true },
    {
      id: 'plugin-settings',
      label: translate('menu.plugin.settings'),
      icon: 'settings',
      command: { type: 'open-settings', group: `plugins/detail/${pluginId}` },
    },
  ];
}

export function shortcutEntries(id: string, separator: boolean): MenuEntry[] {
  if (separator) return [{ id: 'separator-remove', label: translate('menu.separator.remove'), icon: 'trash-2', command: { type: 'remove-shortcut', id } }];
  return [
    { id: 'shortcut-launch', label: translate('menu.shortcut.launch'), icon: 'play', command: { type: 'launch-shortcut', id } },
    { id: 'shortcut-sep', separator: true },
    { id: 'shortcut-remove', label: translate('menu.shortcut.remove'), icon: 'trash-2', command: { type: 'remove-shortcut', id } },
  ];
}

export function barEntries(): MenuEntry[] {
  return [{ id: 'bar-settings', label: translate('menu.bar.settings'), icon: 'settings', command: { type: 'open-settings', group: 'bar' } }];
}

/** What a plugin tile's menu shows: the plugin's own entries first, then the tile's set. */
export function pluginTileMenu(tileKey: string, contextItems: string | null): MenuEntry[] {
  const ids = splitTileKey(tileKey);
  if (!ids) return [];
  const own = parsePluginMenu(contextItems, ids.pluginId, ids.tileId);
  const sep: MenuEntry[] = own.length > 0 ? [{ id: 'plugin-sep', separator: true }] : [];
  return [...own, ...sep, ...tileEntries(tileKey, ids.pluginId)];
}
