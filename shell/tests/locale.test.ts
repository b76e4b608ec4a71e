import { afterEach, describe, expect, it } from 'vitest';
import englishFile from '../../resources/locales/en.json';
import germanFile from '../../resources/locales/de.json';
import { applyLanguage, englishCatalog, normalizeLocale, setLocaleCatalog, translate } from '../src/locale/locale';

afterEach(() => setLocaleCatalog({}));

describe('locale lookup', () => {
  it('falls back to English, then to the key, and keeps empty texts', () => {
    expect(translate('bar.divider')).toBe('Resize zones');
    expect(translate('settings.page.nothing')).toBe('settings.page.nothing');
    setLocaleCatalog({ 'bar.divider': '', 'app.hello': 'Hallo plivor' });
    expect(translate('bar.divider')).toBe('');
    expect(translate('app.hello')).toBe('Hallo plivor');
    expect(translate('kit.selectedCount').replace('{count}', String(3))).toBe('3 selected');
  });

  // A window drawn with the English fallback is not drawn again for the English catalog itself.
  it('says whether applying a catalog changed any text', () => {
    const de = germanFile as Record<string, string>;
    expect(applyLanguage(englishFile as Record<string, string>, 'en')).toBe(false);
    expect(applyLanguage({}, 'en')).toBe(false);
    expect(applyLanguage(de, 'de')).toBe(true);
    expect(document.documentElement.lang).toBe('de');
    expect(applyLanguage({ ...de }, 'de')).toBe(false);
    expect(applyLanguage({ 'bar.divider': englishCatalog['bar.divider'] }, 'en')).toBe(true);
    expect(applyLanguage({ 'app.hello': 'Hallo' }, 'en')).toBe(true);
    expect(applyLanguage({}, 'en')).toBe(true);
  });

  it.each([
    ['de_DE', 'de-DE'],
    ['en', 'en'],
    ['', 'en'],
  ])('normalizes %j to %s', (code, tag) => {
    expect(normalizeLocale(code)).toBe(tag);
  });

  it('carries the shared catalogs with one key set and the same placeholders', () => {
    expect(englishCatalog).toBe(englishFile);
    const keys = Object.keys(englishFile);
    expect(keys).toHaveLength(570);
    expect(Object.keys(germanFile)).toEqual(keys);
    const placeholders = (t: string) => (t.match(/\{[a-z]+\}/gi) ?? []).sort();
    const de = germanFile as Record<string, string>;
    for (const [key, text] of Object.entries(englishFile as Record<string, string>)) {
      expect([key, placeholders(de[key])]).toEqual([key, placeholders(text)]);
    }
  });
});
