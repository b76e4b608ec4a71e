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

/** Sets the texts and the document language of this window. */
export function applyLanguage(catalog: LocaleCatalog, language: string): void {
  setLocaleCatalog(catalog);
  document.documentElement.lang = normalizeLocale(language);
}
