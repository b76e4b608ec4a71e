// The colour set of the windows on the theme's surfaces: the theme's while its text reads on
// them, else the bundled set of the theme's colour scheme, whole.
import { describe, expect, it } from 'vitest';
import { coherentPalette as settingsPalette } from '../src/theme/windowPalette';
import { bundledThemeDocuments, splitThemeDocument } from '../src/theme/defaultTheme';
import { contrastRatio, parseColor } from '../src/theme/colors';

const bundled = (name: string) => splitThemeDocument(bundledThemeDocuments[name]).tokens;
const readable = (tokens: Record<string, string>) => contrastRatio(parseColor(tokens['--pv-text'])!, parseColor(tokens['--pv-window-bg'])!);

describe('the palette of the windows on the theme surfaces', () => {
  it.each(Object.keys(bundledThemeDocuments))('keeps the bundled theme %s as it is', (name) => {
    expect(settingsPalette(bundled(name))).toEqual({});
  });

  it('gives a light drop-in over the dark defaults the light set, surfaces and text together', () => {
    const dropin = { ...bundled('default'), '--pv-bar-bg': '#ecfdf5', '--pv-text': '#064e3b', '--pv-color-scheme': 'light' };
    const palette = settingsPalette(dropin);
    const paper = bundled('paper');
    for (const name of ['--pv-window-bg', '--pv-flyout-bg', '--pv-inner-bg', '--pv-text', '--pv-text-dim', '--pv-accent', '--pv-color-scheme'])
      expect(palette[name], name).toBe(paper[name]);
    expect(palette['--pv-font-sans']).toBeUndefined();
    expect(readable({ ...dropin, ...palette })).toBeGreaterThan(7);
  });

  it('gives a dark theme whose text is dark the dark set', () => {
    const palette = settingsPalette({ ...bundled('default'), '--pv-text': '#1a1a1a' });
    expect(palette['--pv-text']).toBe(bundled('default')['--pv-text']);
    expect(palette['--pv-window-bg']).toBe(bundled('default')['--pv-window-bg']);
  });
});
