import english from '../../../resources/locales/en.json';

export type LocaleCatalog = Record<string, string>;

/** The back end embeds the same file; the front end falls back to it key by key. */
export const englishCatalog: LocaleCatalog = english as LocaleCatalog;

let current: LocaleCatalog = {};

export function setLocaleCatalog(catalog: LocaleCatalog): void {
  current = catalog;
}

export function translate(key: string): string {
  const own = current[key];
  if (own !== undefined && own !== null) return own;
  const fallback = englishCatalog[key];
  if (fallback !== undefined && fallback !== null) return fallback;
  return key;
}

export function normalizeLocale(code: string): string {
  const tag = String(code).replace(/_/g, '-');
  try {
    const supported = Intl.DateTimeFormat.supportedLocalesOf([tag]);
    return supported.length > 0 ? supported[0] : 'en';
  } catch (e) {
    if (e instanceof RangeError) return 'en';
    throw e;
  }
}

/** Whether every key reads the same under both catalogs (each falling back to English). */
function sameTexts(a: LocaleCatalog, b: LocaleCatalog): boolean {
  const read = (catalog: LocaleCatalog, key: string) => catalog[key] ?? englishCatalog[key];
  for (const key in b) if (read(a, key) !== read(b, key)) return false;
  for (const key in a) if (!(key in b) && read(a, key) !== read(b, key)) return false;
  return true;
}

/**
 * Sets the texts and the document language of this window; whether any text changed, so that
 * what was drawn with the old ones must be drawn again.
 */
export function applyLanguage(catalog: LocaleCatalog, language: string): boolean {
  const changed = !sameTexts(current, catalog);
  setLocaleCatalog(catalog);
  document.documentElement.lang = normalizeLocale(language);
  return changed;
}
