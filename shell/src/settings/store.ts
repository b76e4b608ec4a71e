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
  const stars = (e: StoreEntry) => repoOf(e).stars;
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

/** The update line of an entry: empty without an update. */
export function updateText(e: StoreEntry, t: (key: string) => string): string {
  const u = e.update;
  if (!u) return '';
  return `${u.contentChanged ? t('settings.store.stateContentChanged') : t('settings.update.badge')} · ${u.fromVersion} → ${u.toVersion}`;
}

export interface InstallProgress {
  kind: string;
  id: string;
  phase: 'downloading' | 'verifying' | 'installing' | 'starting' | 'done' | string;
  received: number;
  total: number | null;
}

/** The pending install when it is well formed: the events come from outside the page. */
export function pendingOf(value: unknown): InstallProgress | null {
  if (typeof value !== 'object' || value === null) return null;
  const p = value as Record<string, unknown>;
  if (typeof p.kind !== 'string' || typeof p.id !== 'string' || typeof p.phase !== 'string') return null;
  const received = typeof p.received === 'number' && Number.isFinite(p.received) ? Math.max(0, p.received) : 0;
  const total = typeof p.total === 'number' && Number.isFinite(p.total) && p.total > 0 ? p.total : null;
  return { kind: p.kind, id: p.id, phase: p.phase, received, total };
}

const phaseKeys: Record<string, string> = {
  downloading: 'settings.store.phaseDownloading',
  verifying: 'settings.store.phaseVerifying',
  installing: 'settings.store.phaseInstalling',
  starting: 'settings.store.phaseStarting',
  done: 'settings.store.phaseDone',
};

/** The text of an install's phase; while downloading, the sizes in MB follow. */
export function progressText(p: InstallProgress, t: (key: string) => string, locale = 'en'): string {
  const phase = t(phaseKeys[p.phase] ?? 'settings.store.phaseInstalling');
  if (p.phase !== 'downloading') return phase;
  const mb = new Intl.NumberFormat(locale, { maximumFractionDigits: 1 });
  const size = (bytes: number) => `${mb.format(bytes / 1048576)} MB`;
  return `${phase} ${size(p.received)}${p.total !== null ? ` / ${size(p.total)}` : ''}`;
}

/** A star count in the locale's compact notation with at most one fraction digit. */
export const compactStars = (count: number, locale = 'en') =>
  new Intl.NumberFormat(locale, { notation: 'compact', maximumFractionDigits: 1 }).format(count);

/** A medium date in the language; the raw text when it does not parse. */
export function mediumDate(text: unknown, locale = 'en'): string {
  const raw = typeof text === 'string' ? text : '';
  const ms = Date.parse(raw);
  return Number.isFinite(ms) ? new Intl.DateTimeFormat(locale, { dateStyle: 'medium' }).format(ms) : raw;
}

/** The entry's repository facts, whatever the catalog sent. */
export function repoOf(e: StoreEntry): { url: string; nameWithOwner: string; stars: number; license: string | null; archived: boolean; pushedAt: string | null } {
  const r = (typeof e.repo === 'object' && e.repo !== null ? e.repo : {}) as Record<string, unknown>;
  return {
    url: typeof r.url === 'string' ? r.url : '',
    nameWithOwner: typeof r.nameWithOwner === 'string' ? r.nameWithOwner : '',
    stars: typeof r.stars === 'number' && Number.isFinite(r.stars) ? r.stars : 0,
    license: typeof r.license === 'string' && r.license !== '' ? r.license : null,
    archived: r.archived === true,
    pushedAt: typeof r.pushedAt === 'string' ? r.pushedAt : null,
  };
}

export function authorOf(e: StoreEntry): { login: string; url: string } {
  const a = (typeof e.author === 'object' && e.author !== null ? e.author : {}) as Record<string, unknown>;
  return { login: typeof a.login === 'string' ? a.login : '', url: typeof a.url === 'string' ? a.url : '' };
}

/** The selector of an entry's row; ids come from the catalog, so they are quoted. */
export const entrySelector = (kind: string, id: string) => `[data-store-entry="${`${kind}:${id}`.replace(/["\\]/g, '\\$&')}"]`;

/** "Blocked by the store: …." for a catalog's reason, which may end with its own full stop. */
export const blockedText = (reason: string, t: (key: string) => string) =>
  t('settings.store.blockedBy').replace('{reason}', reason.trim().replace(/\.+$/, ''));

/** Only web addresses are opened or loaded from a listing. */
export const isWebUrl = (url: string) => /^https?:\/\//i.test(url);
