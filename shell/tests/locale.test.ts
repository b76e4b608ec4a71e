import { afterEach, describe, expect, it } from 'vitest';
import englishFile from '../../resources/locales/en.json';
import germanFile from '../../resources/locales/de.json';
import { englishCatalog, normalizeLocale, setLocaleCatalog, translate } from '../src/locale/locale';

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
    expect(keys).toHaveLength(547);
    expect(Object.keys(germanFile)).toEqual(keys);
    const placeholders = (t: string) => (t.match(/\{[a-z]+\}/gi) ?? []).sort();
    const de = germanFile as Record<string, string>;
    for (const [key, text] of Object.entries(englishFile as Record<string, string>)) {
      expect([key, placeholders(de[key])]).toEqual([key, placeholders(text)]);
    }
  });
});
