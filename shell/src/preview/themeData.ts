// The preview's themes: the compiled-in ones, the drop-ins made or installed in this page, and
// the list and previews the settings window shows of them.
import { shellStore } from '../store';
import { bundledThemeDocuments, splitThemeDocument, type TokenMap } from '../theme/defaultTheme';
import { APPEARANCE_ENUMS, LAYOUT_ENUMS, bool, fail, num, oneOf, q } from './values';

export interface Theme {
  tokens: TokenMap;
  settings: Record<string, unknown>;
  meta?: Record<string, unknown>;
  /** Why the drop-in's file cannot be used, as the back end says it. */
  problem?: string;
}

export const bundled: Record<string, Theme> = Object.fromEntries(
  Object.entries(bundledThemeDocuments).map(([name, doc]) => [name, splitThemeDocument(doc)]),
);
export const defaultTokens = () => ({ ...bundled.default.tokens });
export const dropins = new Map<string, Theme>();
// A file cut off while it was written: listed with its reason, as the back end lists one.
dropins.set('half-saved', { tokens: {}, settings: {}, problem: 'EOF while parsing an object at line 3 column 0' });

export function findTheme(name: string): Theme | undefined {
  return bundled[name] ?? dropins.get(name);
}

export function themePreview(theme: Theme) {
  const s = shellStore.getState();
  const layout: Record<string, unknown> = { ...s.layout };
  for (const field of ['position', 'variant', 'width', 'behavior', 'primaryZone']) {
    const p = `layout.${field}`;
    layout[field] = oneOf(p, p in theme.settings ? theme.settings[p] : layout[field], LAYOUT_ENUMS[field]);
  }
  for (const field of ['margin', 'maxWidth', 'dividerRatio']) {
    const p = `layout.${field}`;
    layout[field] = num(p, p in theme.settings ? theme.settings[p] : layout[field]);
  }
  const y = 'layout.yieldToFullscreen';
  layout.yieldToFullscreen = bool(y, y in theme.settings ? theme.settings[y] : layout.yieldToFullscreen);
  const appearance: Record<string, unknown> = { ...s.appearance };
  for (const field of Object.keys(APPEARANCE_ENUMS)) {
    const p = `appearance.${field}`;
    appearance[field] = oneOf(p, p in theme.settings ? theme.settings[p] : appearance[field], APPEARANCE_ENUMS[field]);
  }
  appearance.tokens = { ...defaultTokens(), ...theme.tokens };
  return { layout, appearance };
}

export function themeList() {
  const state = shellStore.getState();
  const entry = (name: string, theme: Theme, source: string) => {
    const t = { ...defaultTokens(), ...theme.tokens };
    return {
      name,
      source,
      active: state.theme === name,
      colors: { accent: t['--pv-accent'] ?? '', accent2: t['--pv-accent-2'] ?? '', surface: t['--pv-bar-bg'] ?? '', text: t['--pv-text'] ?? '' },
      fonts: {
        sans: { family: t['--pv-font-sans'] ?? 'system-ui', source: t['--pv-font-sans-source'] ?? 'system' },
        mono: { family: t['--pv-font-mono'] ?? 'monospace', source: t['--pv-font-mono-source'] ?? 'system' },
      },
      preview: themePreview(theme),
      ...(theme.meta ? { meta: theme.meta } : {}),
      ...(theme.problem ? { problem: theme.problem } : {}),
    };
  };
  return [
    ...Object.entries(bundled).map(([n, t]) => entry(n, t, 'bundled')),
    ...[...dropins].map(([n, t]) => entry(n, t, 'dropin')),
  ];
}

export function checkNewThemeName(name: string, overwrite: unknown): void {
  if (name in bundled) fail(`${q(name)} is a compiled-in theme and read-only`);
  if (overwrite !== true && dropins.has(name)) fail(`a theme named ${q(name)} already exists`);
}
