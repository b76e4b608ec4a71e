// The preview's pinned shortcuts and the sample applications they point at.
import { shellStore } from '../store';
import type { PinnedShortcut, ShortcutEntry } from '../ipc/payloads';
import { translate } from '../locale/locale';
import { SAMPLE_APPS } from './samples';
import type { Handlers } from './handlers';
import { type Args, fail, oneOf, q, text } from './values';

function hostLabel(url: string, withPort: boolean): string | null {
  try {
    const u = new URL(url);
    return (withPort ? u.host : u.hostname).replace(/^www\./, '');
  } catch {
    return null;
  }
}

export function rebuildPinned(value: unknown): void {
  if (!Array.isArray(value)) fail(`fixture: ${q('shortcuts.pinned')} must be an array`);
  const s = shellStore.getState();
  const previous = new Map(s.shortcuts.pinned.map((p) => [p.id, p]));
  const entries = (value as unknown[]).map((raw) => {
    if (raw === null || typeof raw !== 'object' || Array.isArray(raw)) fail('fixture: pinned entries must be objects');
    const e = raw as Record<string, unknown>;
    const clean: ShortcutEntry = { id: text('entry.id', e.id) };
    for (const k of ['desktopId', 'path', 'url', 'label'] as const) {
      const v = e[k];
      if (typeof v === 'string') clean[k] = v;
    }
    if (e.special !== undefined) clean.special = oneOf('entry.special', e.special, ['computer', 'trash']);
    if (e.separator === true) clean.separator = true;
    return clean;
  });
  const pinned = entries.map((e): PinnedShortcut => {
    let label = '';
    if (!e.separator) {
      const desktop = typeof e.desktopId === 'string' ? e.desktopId.replace(/\.desktop$/, '') : '';
      label =
        (typeof e.label === 'string' && e.label !== '' ? e.label : null) ??
        (e.special ? translate(e.special === 'computer' ? 'settings.shortcuts.specialComputer' : 'settings.shortcuts.specialTrash') : null) ??
        (typeof e.url === 'string' ? hostLabel(e.url, false) : null) ??
        (desktop !== '' ? desktop.charAt(0).toUpperCase() + desktop.slice(1) : null) ??
        String(e.id);
    }
    return { id: e.id, label, icons: previous.get(e.id)?.icons ?? [], desktopId: e.desktopId, separator: e.separator === true };
  });
  s.setShortcuts({ ...s.shortcuts, pinned, entries });
}

function pinShortcut(args: Args): null {
  const s = shellStore.getState();
  const t = Date.now();
  let pinned: PinnedShortcut;
  let entry: ShortcutEntry;
  if (args.separator === true) {
    pinned = { id: `dev-separator-${t}`, label: '', icons: [], separator: true };
    entry = { id: pinned.id, separator: true };
  } else if (args.url !== undefined) {
    const url = new URL(text('url', args.url));
    pinned = { id: `dev-web-${t}`, label: url.host.replace(/^www\./, ''), icons: [`https://${url.host}/apple-touch-icon.png`, `https://${url.host}/favicon.ico`] };
    entry = { id: pinned.id, url: url.href === args.url ? url.href : text('url', args.url) };
  } else if (args.path !== undefined) {
    const path = text('path', args.path);
    const name = path.split('/').filter((p) => p !== '').pop() ?? path;
    pinned = { id: `dev-path-${t}`, label: name.replace(/\.[^.]+$/, '') || name, icons: [] };
    entry = { id: pinned.id, path };
  } else {
    const id = text('desktopId', args.desktopId);
    const app = SAMPLE_APPS.find((a) => a.desktopId === id) ?? fail(`fixture: unknown desktopId ${q(id)}`);
    pinned = { id: `dev-pin-${t}`, label: app.name, icons: [], desktopId: id };
    entry = { id: pinned.id, desktopId: id };
  }
  s.setShortcuts({ ...s.shortcuts, pinned: [...s.shortcuts.pinned, pinned], entries: [...s.shortcuts.entries, entry] });
  return null;
}

export const shortcutHandlers: Handlers = {
  get_app_icon: () => null,
  list_apps: (a) => {
    const query = typeof a.query === 'string' ? a.query.toLowerCase() : '';
    return SAMPLE_APPS.filter((x) => query === '' || x.name.toLowerCase().includes(query) || x.comment.toLowerCase().includes(query));
  },
  pin_shortcut: pinShortcut,
  pin_special_shortcut: (a) => {
    const special = oneOf('special', a.special, ['computer', 'trash']);
    const s = shellStore.getState();
    const id = `dev-special-${special}-${Date.now()}`;
    const label = translate(special === 'computer' ? 'settings.shortcuts.specialComputer' : 'settings.shortcuts.specialTrash');
    s.setShortcuts({ ...s.shortcuts, pinned: [...s.shortcuts.pinned, { id, label, icons: [] }], entries: [...s.shortcuts.entries, { id, special }] });
    return null;
  },
  unpin_shortcut: (a) => {
    const id = text('id', a.id);
    const s = shellStore.getState();
    s.setShortcuts({ ...s.shortcuts, pinned: s.shortcuts.pinned.filter((p) => p.id !== id), entries: s.shortcuts.entries.filter((p) => p.id !== id) });
    return null;
  },
  open_url: () => null,
  launch_shortcut: () => null,
};
