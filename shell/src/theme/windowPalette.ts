// The colours of the windows drawn on the theme's surfaces (settings, flyouts, notifications) as
// one set: the theme's own while its text reads on those surfaces, else the bundled theme of the
// same colour scheme. A drop-in that sets a few tokens (a light bar's dark text over the
// default's dark surfaces) would otherwise leave them unreadable, the settings window among
// them, in which the user undoes it. The bar keeps the theme's own: it is drawn on the bar's
// colour, which the theme sets.
import { bundledThemeDocuments, splitThemeDocument, type TokenMap } from './defaultTheme';
import { minContrast } from './colors';

const READABLE = 4.5;

// The tokens that colour a window: surfaces, text, borders, states and the accent.
const COLOUR_TOKEN =
  /^--pv-(?:color-scheme|accent.*|on-accent|text.*|window-bg|flyout-.*|inner-.*|surface-.*|tile-.*|menu-.*|overlay-.*|tooltip-.*|edge|bar-border|shadow.*|focus-ring|chevron|chart-.*|scrollbar-.*|(?:danger|warning|success|info)(?:-.*)?)$/;

function fallbackSet(scheme: string | undefined): TokenMap {
  const base = splitThemeDocument(bundledThemeDocuments[scheme?.trim() === 'light' ? 'paper' : 'default']).tokens;
  return Object.fromEntries(Object.entries(base).filter(([name]) => COLOUR_TOKEN.test(name)));
}

/** The tokens that replace the theme's colours in such a window; empty while they read. */
export function coherentPalette(tokens: TokenMap): TokenMap {
  const text = tokens['--pv-text'];
  const surfaces = ['--pv-window-bg', '--pv-flyout-bg', '--pv-inner-bg', '--pv-menu-bg'].map((name) => tokens[name]).filter(
    (v): v is string => typeof v === 'string' && v.trim() !== '',
  );
  if (typeof text !== 'string' || surfaces.length === 0) return {};
  const contrast = minContrast(surfaces, text);
  // A colour that cannot be read here (a gradient, a var() the page cannot resolve) is left as it is.
  if (contrast === null || contrast >= READABLE) return {};
  return fallbackSet(tokens['--pv-color-scheme']);
}
