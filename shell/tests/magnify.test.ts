import { describe, expect, it } from 'vitest';
import { magnifiedSizes, magnifyReserve, shortcutRowNeed } from '../src/appearance/magnify';

describe('hover magnify', () => {
  const rule = { scale: 1.5, neighbors: 2, base: 32, cap: 100 };
  it.each([
    ['nothing hovered', 5, null, rule, [32, 32, 32, 32, 32]],
    ['the hovered icon at scale, its neighbours less and less', 7, 3, rule, [32, 37, 43, 48, 43, 37, 32]],
    ['no neighbours: the hovered icon alone', 3, 0, { ...rule, neighbors: 0 }, [48, 32, 32]],
    ['capped at the row height', 3, 1, { ...rule, cap: 40 }, [40, 40, 40]],
    ['off: scale 1', 3, 1, { ...rule, scale: 1 }, [32, 32, 32]],
  ])('%s', (_name, count, hovered, r, want) => {
    expect(magnifiedSizes(count, hovered, r)).toEqual(want);
  });

  it('reserves the widest growth, so hovering moves nothing else', () => {
    // In the middle of five: 5 + 11 + 16 + 11 + 5 px.
    expect(magnifyReserve(5, rule)).toBe(48);
    const extra = (h: number) => magnifiedSizes(5, h, rule).reduce((s, v) => s + v - 32, 0);
    for (let h = 0; h < 5; h++) expect(extra(h)).toBeLessThanOrEqual(48);
  });

  it.each([
    ['the default icons, magnified a fifth', 24, 1.2, null, { rest: 28, magnified: 33 }],
    ['the largest icons, unmagnified', 64, 1, null, { rest: 68, magnified: 68 }],
    ['large icons at the largest scale', 48, 1.6, null, { rest: 52, magnified: 81 }],
    ['a label below takes its line', 64, 1.2, 16, { rest: 92, magnified: 105 }],
  ])('a row of shortcuts needs their height: %s', (_name, icon, scale, label, want) => {
    expect(shortcutRowNeed(icon, scale, label)).toEqual(want);
  });
});
