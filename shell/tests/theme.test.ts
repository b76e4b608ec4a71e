import { beforeEach, describe, expect, it } from 'vitest';
import { contrastRatio, minContrast, parseColorLiteral, readableOnColors, readableTextColor, toHexColor } from '../src/theme/colors';
import { applyAppearanceTokens, applyThemeTokens, deriveContrastTokens, resetApplierForTests } from '../src/theme/applier';
import { defaultTheme, splitThemeDocument } from '../src/theme/defaultTheme';
import { resetFontLoaderForTests } from '../src/fonts/fontLoader';

const root = () => document.documentElement.style;

beforeEach(() => {
  resetApplierForTests();
  resetFontLoaderForTests();
  document.documentElement.removeAttribute('style');
});

describe('readable contrast', () => {
  it.each([
    { name: 'default on-accent stays', bg: ['#f1bf10', '#d9a90c'], current: '#1a1500', result: null },
    { name: 'dark on-accent on black is replaced', bg: ['#000000'], current: '#1a1500', result: '#ffffff' },
    { name: 'a missing on-accent always gets a candidate', bg: ['#f1bf10'], current: undefined, result: '#09060f' },
    { name: 'a weak grey beats the worse candidate', bg: ['#ffffff', '#000000'], current: '#777777', result: null },
    { name: 'an unparsable current colour is replaced', bg: ['#000000'], current: 'not-a-colour', result: '#ffffff' },
    { name: 'an unparsable background derives nothing', bg: ['currentColor'], current: '#000000', result: null },
    { name: 'no background derives nothing', bg: [], current: '#000000', result: null },
  ])('$name', ({ bg, current, result }) => {
    expect(readableOnColors(bg, current)).toBe(result);
  });

  it('scores the documented pairs', () => {
    expect(minContrast(['#f1bf10', '#d9a90c'], '#1a1500')).toBeCloseTo(8.4, 1);
    expect(minContrast(['#151617'], '#ecebe8')).toBeCloseTo(15.2, 1);
    expect(contrastRatio([0, 0, 0], [255, 255, 255])).toBeCloseTo(21, 5);
    expect(readableTextColor('#ffffff', '#ecebe8')).toBe('#09060f');
    expect(readableTextColor(undefined, '#ecebe8')).toBeNull();
  });

  it.each([
    ['#abc', [170, 187, 204]],
    ['#abcd', [170, 187, 204]],
    ['#abcde', null],
    ['rgba(1 2 3 / 0.5)', [1, 2, 3]],
    ['rgb(300, 0, 0)', [300, 0, 0]],
    ['rgb(50%, 0%, 0%)', null],
  ])('literal %s', (text, rgb) => {
    expect(parseColorLiteral(text)).toEqual(rgb);
  });

  it('clamps hex output', () => {
    expect(toHexColor('rgb(300, -4, 16.4)')).toBe('#ff0010');
  });
});

describe('token application', () => {
  it('carries the 111 default tokens and 24 settings', () => {
    const { tokens, settings } = splitThemeDocument(defaultTheme);
    expect(Object.keys(tokens)).toHaveLength(111);
    expect(Object.keys(settings)).toHaveLength(24);
  });

  it('removes what a theme no longer gives, except the appearance overrides and foreign properties', () => {
    root().setProperty('--pv-work-area-width', '1920px');
    applyAppearanceTokens({ '--pv-radius-s': '2px', accent: 'red' });
    applyThemeTokens({ '--pv-accent': '#000000', '--pv-radius-s': '9px', '--pv-bar-bg': '#ffffff', '--pv-text': '#ecebe8' });
    expect(root().getPropertyValue('--pv-radius-s')).toBe('2px');
    expect(root().getPropertyValue('--pv-on-accent')).toBe('#ffffff');
    expect(root().getPropertyValue('--pv-text')).toBe('#09060f');
    expect(root().getPropertyValue('accent')).toBe('');
    applyThemeTokens({});
    expect(root().getPropertyValue('--pv-accent')).toBe('');
    expect(root().getPropertyValue('--pv-on-accent')).toBe('');
    expect(root().getPropertyValue('--pv-radius-s')).toBe('2px');
    expect(root().getPropertyValue('--pv-work-area-width')).toBe('1920px');
    applyAppearanceTokens({});
    applyThemeTokens({ '--pv-radius-s': '9px' });
    expect(root().getPropertyValue('--pv-radius-s')).toBe('9px');
  });

  it('never replaces a text colour the user chose', () => {
    const merged = { '--pv-bar-bg': '#ffffff', '--pv-text': '#ecebe8' };
    expect(deriveContrastTokens(merged, { '--pv-text': '#ecebe8' })['--pv-text']).toBe('#ecebe8');
    expect(deriveContrastTokens(merged, {})['--pv-text']).toBe('#09060f');
  });
});
