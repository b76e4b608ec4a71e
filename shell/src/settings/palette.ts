// The settings window's colours as one set: the theme's own while its text reads on the window's
// surfaces, else the bundled theme of the same colour scheme. A drop-in that sets a few tokens
// (a light bar's dark text over the default's dark surfaces) would otherwise leave the window
// unreadable, and it is the window in which the user undoes it.
import { bundledThemeDocuments, splitThemeDocument, type TokenMap } from '../theme/defaultTheme';
import { minContrast } from '../theme/colors';

const READABLE = 4.5;

// The tokens that colour a window: surfaces, text, borders, states and the accent.
const COLOUR_TOKEN =
  /^--pv-(?:color-scheme|accent.*|on-accent|text.*|window-bg|flyout-.*|inner-.*|surface-.*|tile-.*|menu-.*|overlay-.*|tooltip-.*|edge|bar-border|shadow.*|focus-ring|chevron|chart-.*|scrollbar-.*|(?:danger|warning|success|info)(?:-.*)?)$/;

function fallbackSet(scheme: string | undefined): TokenMap {
  const base = splitThemeDocument(bundledThemeDocuments[scheme?.trim() === 'light' ? 'paper' : 'default']).tokens;
  return Object.fromEntries(Object.entries(base).filter(([name]) => COLOUR_TOKEN.test(name)));
}

/** The tokens that replace the theme's colours in the settings window; empty while they read. */
export function settingsPalette(tokens: TokenMap): TokenMap {
  const text = tokens['--pv-text'];
  const surfaces = [tokens['--pv-window-bg'] ?? tokens['--pv-flyout-bg'], tokens['--pv-inner-bg']].filter(
    (v): v is string => typeof v === 'string' && v.trim() !== '',
  );
  if (typeof text !== 'string' || surfaces.length === 0) return {};
  const contrast = minContrast(surfaces, text);
  // A colour that cannot be read here (a gradient, a var() the page cannot resolve) is left as it is.
  if (contrast === null || contrast >= READABLE) return {};
  return fallbackSet(tokens['--pv-color-scheme']);
}
