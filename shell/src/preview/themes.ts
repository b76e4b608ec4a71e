// The preview's theme and font commands: save, delete, export and import drop-in themes, and
// the font lists of the system and of Google Fonts.
import { shellStore } from '../store';
import { themeSlug } from '../appearance/rules';
import { GOOGLE_FONTS, SYSTEM_FONTS } from './samples';
import { activateTheme } from './config';
import { catalog } from './catalog';
import { checkNewThemeName, defaultTokens, dropins, findTheme, themeList } from './themeData';
import type { Handlers } from './handlers';
import { type Args, fail, q, text } from './values';

const fetchedFonts = new Set<string>();

function fontList(args: Args) {
  const source = args.source === undefined ? 'system' : args.source;
  if (source !== 'system' && source !== 'google') fail(`fixture: font source must be ${q('system')} or ${q('google')}`);
  const query = typeof args.query === 'string' ? args.query.trim().toLowerCase() : '';
  const limit = typeof args.limit === 'number' && Number.isFinite(args.limit) ? Math.min(100, Math.max(1, Math.floor(args.limit))) : 50;
  const list = source === 'system'
    ? SYSTEM_FONTS.map((f) => ({ ...f, id: `system:${f.family}`, source: 'system', cached: false }))
    : GOOGLE_FONTS.map((f) => ({ ...f, source: 'google', cached: fetchedFonts.has(f.id) }));
  return list
    .filter((f) => args.monospaced !== true || f.monospaced)
    .filter((f) => f.family.toLowerCase().includes(query))
    .slice(0, limit);
}

export const themeHandlers: Handlers = {
  list_themes: () => themeList(),
  save_custom_theme: (a) => {
    const name = text('name', a.name);
    checkNewThemeName(name, a.overwrite);
    const s = shellStore.getState();
    const settings: Record<string, unknown> = {};
    for (const [k, v] of Object.entries(s.layout)) if (k !== 'monitor') settings[`layout.${k}`] = v;
    for (const [k, v] of Object.entries(s.appearance)) if (k !== 'tokens') settings[`appearance.${k}`] = v;
    const active = findTheme(s.theme);
    dropins.set(name, { tokens: { ...defaultTokens(), ...(active?.tokens ?? {}), ...s.appearance.tokens }, settings });
    activateTheme(name);
    return themeList();
  },
  delete_theme: (a) => {
    const name = text('name', a.name);
    if (shellStore.getState().theme === name) activateTheme('default');
    if (!dropins.delete(name)) fail(`no drop-in theme ${q(name)}`);
    const item = catalog.entries.find((e) => e.entry.kind === 'theme' && e.entry.id === name);
    if (item) Object.assign(item.entry, { installed: null, update: null });
    return themeList();
  },
  export_theme: (a) => {
    const name = text('name', a.name);
    if (!findTheme(name)) fail(`no theme ${q(name)}`);
    const dir = typeof a.directory === 'string' && a.directory.trim() !== '' ? a.directory.trim() : '~/.plivor/themes/export';
    return `${dir}/${name}.json`;
  },
  import_theme: (a) => {
    const path = text('path', a.path);
    if (!path.toLowerCase().endsWith('.json')) {
      fail('invalid theme document: the file contains no theme tokens and no settings block — not a theme document');
    }
    const file = path.split(/[\\/]/).pop() ?? '';
    const name = themeSlug(file.replace(/\.json$/i, '')) ?? fail(`theme name ${q(file)} must be non-empty and contain only [a-z0-9-]`);
    checkNewThemeName(name, a.overwrite);
    dropins.set(name, { tokens: { ...defaultTokens(), '--pv-accent': '#4db6ac' }, settings: {}, meta: { author: 'Fixture' } });
    return themeList();
  },
  get_theme_export_dir: () => ({ configured: '', effective: '~/.plivor/themes/export', error: null }),
  font_list: fontList,
  ensure_google_font: (a) => {
    if (typeof a.id !== 'string') fail('fixture: font id must be a string');
    const font = GOOGLE_FONTS.find((f) => f.id === a.id) ?? fail(`fixture: unknown Google font ${q(String(a.id))}`);
    fetchedFonts.add(font.id);
    return { id: font.id, family: font.family, faces: [] };
  },
};
