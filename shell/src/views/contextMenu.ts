// The bar's and the overlay's right click: the browser's own menu stays only in editable fields;
// everywhere else the nearest plugin tile, pinned shortcut, tile or bar root that yields entries
// opens the shell's menu in the overlay, and a click that yields none closes any open menu.
import { invokeCommand, invokeSerial, reportFailure } from '../ipc/wrappers';
import { openSettings } from '../ipc/surface';
import { launchShortcut } from './shortcutLaunch';
import { sendPluginAction } from '../plugins/pluginActions';
import { shellStore } from '../store';
import { barEntries, pluginTileMenu, shortcutEntries, splitTileKey, type MenuCommand, type MenuEntry } from './menuEntries';

export function isEditable(node: EventTarget | undefined): boolean {
  if (!(node instanceof Element)) return false;
  const name = node.localName;
  if (name === 'input' || name === 'textarea') return true;
  if (node instanceof HTMLElement && node.isContentEditable === true) return true;
  return node.closest('[contenteditable]:not([contenteditable="false"])') !== null;
}

/** The entries for a click whose composed path (innermost first) is `path`. */
export function menuForPath(path: readonly EventTarget[]): MenuEntry[] {
  let contextItems: string | null = null;
  for (const node of path) {
    if (!(node instanceof Element)) continue;
    if (contextItems === null && node.hasAttribute('data-context-items')) contextItems = node.getAttribute('data-context-items');
    const plugin = node.getAttribute('data-plugin-id');
    const tile = node.getAttribute('data-plugin-tile');
    if (plugin !== null && tile !== null) {
      const entries = pluginTileMenu(`plugin:${plugin}:${tile}`, contextItems);
      if (entries.length > 0) return entries;
    }
    const shortcut = node.getAttribute('data-shortcut-id');
    if (shortcut !== null) {
      const pinned = shellStore.getState().shortcuts.pinned.find((p) => String(p.id) === shortcut);
      if (pinned) return shortcutEntries(shortcut, pinned.separator === true);
    }
    const key = node.getAttribute('data-tile-id');
    if (key !== null && splitTileKey(key)) return pluginTileMenu(key, contextItems);
    if (node.hasAttribute('data-bar-root')) return barEntries();
  }
  return [];
}

/** The anchor: the pointer's client position, or the focused element's left-bottom corner for
 * a menu asked for by keyboard. */
export function menuAnchor(event: MouseEvent): { x: number; y: number } {
  const byKeyboard = event.button !== 2 && event.clientX === 0 && event.clientY === 0;
  const focused = document.activeElement;
  if (byKeyboard && focused instanceof Element && focused !== document.body) {
    const r = focused.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.bottom) };
  }
  return { x: Math.round(event.clientX), y: Math.round(event.clientY) };
}

export function onContextMenu(event: MouseEvent): void {
  const path = event.composedPath();
  if (isEditable(path[0])) return;
  event.preventDefault();
  const items = menuForPath(path);
  if (items.length === 0) {
    invokeSerial('close_context_menu', {}).catch(reportFailure);
    return;
  }
  const keepFlyout = path.some((n) => n instanceof Element && n.classList.contains('surface-flyout'));
  invokeSerial('open_context_menu', { items, anchor: menuAnchor(event), keepFlyout }).catch(reportFailure);
}

export function installContextMenu(doc: Document = document): () => void {
  doc.addEventListener('contextmenu', onContextMenu);
  return () => doc.removeEventListener('contextmenu', onContextMenu);
}

function toggled(list: readonly string[], id: string): string[] {
  return list.includes(id) ? list.filter((x) => x !== id) : [...list, id];
}

/** Runs what a chosen entry names. */
export async function runMenuCommand(command: MenuCommand): Promise<void> {
  const s = shellStore.getState();
  switch (command.type) {
    case 'plugin-action':
      return sendPluginAction(command.pluginId, command.tileId, command.action, command.value);
    case 'launch-shortcut':
      await launchShortcut(command.id);
      return;
    case 'remove-shortcut':
      await invokeCommand('unpin_shortcut', { id: command.id });
      return;
    case 'toggle-tile':
      await invokeCommand('update_config', { path: 'pluginsHidden', value: toggled(s.pluginsHidden, command.id) });
      return;
    case 'toggle-plugin':
      await invokeCommand('update_config', { path: 'pluginsDeactivated', value: toggled(s.pluginsDeactivated, command.id) });
      return;
    case 'remove-plugin':
      await invokeCommand('remove_plugin', { pluginId: command.id });
      return;
    case 'open-settings':
      await openSettings(command.group ?? 'bar');
      return;
  }
}
