// What each page's "Reset to defaults" writes: the configuration's defaults, by value.
import { colorTokenNames, fontTokenNames, layoutTokens, pluginGapTokens, shortcutGapTokens, surfaceFrameTokens, tokenRemovalEntry } from './tokens';
import type { ConfigEntry } from './writer';

export const layoutDefaults: ConfigEntry[] = [
  ['layout.monitor', null],
  ['layout.position', 'bottom'],
  ['layout.variant', 'split'],
  ['layout.dividerRatio', 0.5],
  ['layout.primaryZone', 'plugins'],
  ['layout.width', 'auto'],
  ['layout.margin', 10],
  ['layout.maxWidth', 0],
  ['layout.behavior', 'reserve'],
  ['layout.yieldToFullscreen', true],
  ['zOrder', 'top'],
  ['popups.enabled', true],
  ['popups.position', 'bottom-right'],
];
export const themeDefaults: ConfigEntry[] = [
  ['theme', 'default'],
  ['themeExportDir', ''],
  ['appearance.barChrome', 'card'],
];
export const pluginDefaults: ConfigEntry[] = [
  ['pluginsHidden', []],
  ['pluginsDeactivated', []],
  ['pluginOrder', []],
  ['appearance.tileChrome', 'card'],
  ['appearance.pluginAlign', 'center'],
  ['appearance.pluginAccent', 'theme'],
  ['effects.hoverPeek.enabled', true],
  ['effects.hoverPeek.delayMs', 400],
];
export const shortcutDefaults: ConfigEntry[] = [
  ['shortcuts.labels', 'hidden'],
  ['shortcuts.iconSize', 24],
  ['shortcuts.labelSize', 12],
  ['shortcuts.pinned', []],
  ['appearance.shortcutAlign', 'center'],
  ['effects.hoverMagnify.enabled', true],
  ['effects.hoverMagnify.scale', 1.2],
  ['effects.hoverMagnify.neighbors', 2],
];
export const systemDefaults: ConfigEntry[] = [
  ['language', 'en'],
  ['mcp.enabled', true],
  ['mcp.port', 7627],
  ['rendering', 'auto'],
];

export type ResetPage = 'notifications' | 'themes' | 'general' | 'advanced' | 'behavior' | 'layout' | 'appearance' | string;

const isBehaviorPath = (p: string) =>
  p.startsWith('effects.') || p === 'layout.behavior' || p === 'layout.yieldToFullscreen' || p === 'zOrder';

function matches(page: ResetPage, p: string): boolean {
  switch (page) {
    case 'notifications': return p.startsWith('popups.');
    case 'themes': return p === 'theme';
    case 'general': return p === 'language';
    case 'advanced': return p.startsWith('mcp.') || p === 'rendering';
    case 'behavior': return isBehaviorPath(p);
    case 'layout': return p.startsWith('layout.') && !isBehaviorPath(p);
    case 'appearance': return p.startsWith('appearance.') || (p.startsWith('shortcuts.') && p !== 'shortcuts.pinned');
    default: return false;
  }
}

export function resetEntriesForPage(page: ResetPage): ConfigEntry[] {
  return [...layoutDefaults, ...themeDefaults, ...pluginDefaults, ...shortcutDefaults, ...systemDefaults].filter(([p]) =>
    matches(page, p),
  );
}

const byPaths = (paths: string[]): ConfigEntry[] => {
  const all = [...layoutDefaults, ...themeDefaults, ...pluginDefaults, ...shortcutDefaults, ...systemDefaults];
  return paths.map((p) => all.find(([q]) => q === p)!);
};

/** The list a page's reset button writes; the token entry is read when the reset runs. */
export function pageResetEntries(route: string): ConfigEntry[] {
  switch (route) {
    case 'bar/layout': return [...resetEntriesForPage('layout'), tokenRemovalEntry(layoutTokens)];
    case 'bar/behavior':
      return byPaths([
        'layout.behavior', 'layout.yieldToFullscreen', 'zOrder', 'effects.hoverPeek.enabled', 'effects.hoverPeek.delayMs',
        'effects.hoverMagnify.enabled', 'effects.hoverMagnify.scale', 'effects.hoverMagnify.neighbors',
      ]);
    case 'notifications': return resetEntriesForPage('notifications');
    case 'bar/themes': return resetEntriesForPage('themes');
    case 'bar/colors': return [tokenRemovalEntry([...colorTokenNames, ...fontTokenNames])];
    case 'bar/appearance':
      return [
        ...byPaths([
          'appearance.barChrome', 'appearance.tileChrome', 'appearance.pluginAlign', 'appearance.pluginAccent',
          'shortcuts.labels', 'shortcuts.iconSize', 'shortcuts.labelSize', 'appearance.shortcutAlign',
        ]),
        tokenRemovalEntry([...surfaceFrameTokens, ...pluginGapTokens, ...shortcutGapTokens]),
      ];
    case 'shortcuts': return [['shortcuts.pinned', []]];
    case 'plugins': return [['pluginOrder', []]];
    case 'system/general': return resetEntriesForPage('general');
    case 'system/advanced': return resetEntriesForPage('advanced');
    default: return [];
  }
}
