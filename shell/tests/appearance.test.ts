import { describe, expect, it } from 'vitest';
import {
  barWhitespaceTokens, clampBarMargin, clampIconSize, clampLabelSize, clampMagnifyNeighbors, clampMagnifyScale,
  moveItem, moveWithinSubset, pxToRem, readTokenPx, themeSlug, themeSlugFromPath, toggleMember,
} from '../src/appearance/rules';

describe('appearance value rules', () => {
  it.each([
    ['icon size 15.4', clampIconSize(15.4), 16],
    ['icon size 63.6', clampIconSize(63.6), 64],
    ['icon size missing', clampIconSize(undefined), 24],
    ['label size 20', clampLabelSize(20), 16],
    ['label size NaN', clampLabelSize(Number.NaN), 12],
    ['margin -3', clampBarMargin(-3), 0],
    ['margin Infinity', clampBarMargin(Infinity), 10],
    ['neighbours 2.6', clampMagnifyNeighbors(2.6), 3],
    ['scale 1.234 is not rounded', clampMagnifyScale(1.234), 1.234],
    ['scale missing', clampMagnifyScale(null), 1.2],
    ['rem of 6', pxToRem(6), '0.375rem'],
    ['rem of 1', pxToRem(1), '0.0625rem'],
    ['rem of 10', pxToRem(10), '0.625rem'],
    ['token 0.75rem', readTokenPx({ a: '0.75rem' }, 'a', 3), 12],
    ['token 6px', readTokenPx({ a: '6px' }, 'a', 3), 6],
    ['token auto', readTokenPx({ a: 'auto' }, 'a', 3), 3],
    ['slug', themeSlug(' My Theme!! (v2) '), 'my-theme-v2'],
    ['slug of nothing', themeSlug('!!!'), null],
    ['slug of a long name ends without a dash', themeSlug(`${'a'.repeat(63)}-b`), 'a'.repeat(63)],
    ['slug from a Windows path', themeSlugFromPath('C:\\Themes\\Dark Blue.JSON'), 'dark-blue'],
  ])('%s', (_name, actual, expected) => {
    expect(actual).toEqual(expected);
  });

  it('derives bar whitespace tokens', () => {
    expect(barWhitespaceTokens(25)).toEqual({ '--pv-bar-pad-y': '1.25rem', '--pv-bar-height': '5rem' });
    expect(barWhitespaceTokens(undefined)).toEqual({ '--pv-bar-pad-y': '0.375rem', '--pv-bar-height': '3.25rem' });
  });

  it('reorders lists', () => {
    expect(moveItem(['a', 'b'], 0, 2)).toEqual(['a', 'b']);
    expect(moveItem(['a', 'b', 'c'], 2, 0)).toEqual(['c', 'a', 'b']);
    expect(moveWithinSubset(['a', 'h', 'b', 'c'], ['a', 'b', 'c'], 2, 0)).toEqual(['c', 'h', 'a', 'b']);
    expect(toggleMember(['x', 'y', 'x'], 'x')).toEqual(['y']);
    expect(toggleMember(['y'], 'x')).toEqual(['y', 'x']);
  });
});
