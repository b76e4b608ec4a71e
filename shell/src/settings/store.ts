// The store functions the store pages use: install states, offered actions, search and sort.
import type { StoreEntry } from '../ipc/payloads';

export type EntryState =
  | 'blockedListing' | 'incompatible' | 'available' | 'local' | 'blocked' | 'modified' | 'current' | 'contentChanged' | 'updateAvailable';

export function entryState(e: StoreEntry): EntryState {
  const installed = e.installed;
  if (!installed) {
    if (e.blocked) return 'blockedListing';
    if ((e.incompatible ?? []).length > 0) return 'incompatible';
    return 'available';
  }
  if (installed.origin === 'local') return 'local';
  if (installed.blocked) return 'blocked';
  if (installed.modified) return 'modified';
  if (!e.update) return 'current';
  return e.update.contentChanged ? 'contentChanged' : 'updateAvailable';
}

export type StoreAction = 'install' | 'update' | 'uninstall';

export function offeredActions(e: StoreEntry): StoreAction[] {
  const state = entryState(e);
  switch (state) {
    case 'local':
    case 'blockedListing':
    case 'incompatible':
      return [];
    case 'available':
      return e.installable ? ['install'] : [];
    case 'current':
      return ['uninstall'];
    default:
      return e.update && e.installable ? ['update', 'uninstall'] : ['uninstall'];
  }
}

export const stateBadges: Partial<Record<EntryState, [key: string, tone: string]>> = {
  local: ['settings.store.stateLocal', ''],
  blocked: ['settings.store.stateBlocked', 'danger'],
  blockedListing: ['settings.store.stateBlocked', 'danger'],
  modified: ['settings.store.stateModified', 'warning'],
  updateAvailable: ['settings.store.stateUpdate', 'accent'],
  contentChanged: ['settings.store.stateContentChanged', 'warning'],
  current: ['settings.store.stateCurrent', 'success'],
  incompatible: ['settings.store.stateIncompatible', ''],
};

const rank = (s: EntryState) =>
  s === 'updateAvailable' || s === 'contentChanged' || s === 'modified' || s === 'blocked' ? 0 : s === 'current' || s === 'local' ? 1 : 2;

export type SortKey = 'state' | 'name' | 'stars' | 'updatedAt';

export function filterEntries(entries: StoreEntry[], search: string): StoreEntry[] {
  const words = search.toLowerCase().split(/\s+/).filter((w) => w !== '');
  if (words.length === 0) return entries;
  return entries.filter((e) => {
    const text = [e.name ?? '', e.id, String(e.description ?? ''), ...((e.keywords as string[] | undefined) ?? [])].join('\n').toLowerCase();
    return words.every((w) => text.includes(w));
  });
}

export function sortEntries(entries: StoreEntry[], key: SortKey, locale = 'en'): StoreEntry[] {
  const collator = new Intl.Collator(locale, { sensitivity: 'base' });
  const byName = (a: StoreEntry, b: StoreEntry) => collator.compare(a.name ?? a.id, b.name ?? b.id);
  const stars = (e: StoreEntry) => Number((e.repo as { stars?: number } | undefined)?.stars ?? 0);
  const time = (e: StoreEntry) => {
    const t = Date.parse(String(e.updatedAt ?? ''));
    return Number.isFinite(t) ? t : 0;
  };
  const primary: Record<SortKey, (a: StoreEntry, b: StoreEntry) => number> = {
    state: (a, b) => rank(entryState(a)) - rank(entryState(b)),
    name: () => 0,
    stars: (a, b) => stars(b) - stars(a),
    updatedAt: (a, b) => time(b) - time(a),
  };
  return [...entries].sort((a, b) => primary[key](a, b) || byName(a, b));
}
