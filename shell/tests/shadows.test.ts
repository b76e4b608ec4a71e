import { beforeEach, describe, expect, it } from 'vitest';
import { paintableShadows } from '../src/theme/shadows';
import { applyThemeTokens, resetApplierForTests } from '../src/theme/applier';
import { bundledThemeDocuments, splitThemeDocument } from '../src/theme/defaultTheme';
import { resetFontLoaderForTests } from '../src/fonts/fontLoader';

interface Layer {
  x: number;
  y: number;
  spread: number;
  rgb: string;
  alpha: number;
}

function parseLayers(list: string): Layer[] {
  return list.split(/,(?![^(]*\))/).map((text) => {
    const m = /^\s*(-?[\d.]+)px (-?[\d.]+)px 0 (-?[\d.]+)px rgba\(([\d.]+, [\d.]+, [\d.]+), ([\d.]+)\)\s*$/.exec(text);
    if (!m) throw new Error(`not an unblurred layer: ${text}`);
    return { x: Number(m[1]), y: Number(m[2]), spread: Number(m[3]), rgb: m[4], alpha: Number(m[5]) };
  });
}

// The blurred shadow's alpha in the pixel band [band, band + 1] outside the element's edge, by
// integrating the Gaussian numerically: a reference apart from the code under test.
function blurredBand(band: number, shift: number, spread: number, blur: number, alpha: number): number {
  const sigma = blur / 2;
  const density = (t: number) => Math.exp(-(t * t) / (2 * sigma * sigma)) / (sigma * Math.sqrt(2 * Math.PI));
  const beyond = (d: number) => {
    let sum = 0;
    const step = 0.001;
    for (let t = d; t < d + 8 * sigma; t += step) sum += density(t + step / 2) * step;
    return sum;
  };
  let mean = 0;
  const samples = 20;
  for (let i = 0; i < samples; i++) mean += beyond(band + (i + 0.5) / samples - shift - spread);
  return (alpha * mean) / samples;
}

// The layers' alpha in the same band: each covers what lies within its spread of the shifted edge.
function layeredBand(layers: Layer[], band: number, shift: (l: Layer) => number): number {
  let clear = 1;
  for (const l of layers) if (band + 1 <= shift(l) + l.spread) clear *= 1 - l.alpha;
  return 1 - clear;
}

describe('small blurred shadows as unblurred layers', () => {
  it.each([
    { name: 'default theme', x: 0, y: 1, blur: 2, spread: 0, rgb: '0, 0, 0', alpha: 0.3 },
    { name: 'paper theme', x: 0, y: 1, blur: 2, spread: 0, rgb: '50, 40, 20', alpha: 0.1 },
    { name: 'topbar theme', x: 0, y: 1, blur: 2, spread: 0, rgb: '0, 0, 0', alpha: 0.4 },
    { name: 'opaque, one pixel', x: 1, y: 0, blur: 1, spread: 0, rgb: '10, 20, 30', alpha: 1 },
    { name: 'spread and a wide blur', x: -2, y: 2, blur: 2.8, spread: 2, rgb: '255, 0, 0', alpha: 0.6 },
  ])('$name: every band within a level of the blur', ({ x, y, blur, spread, rgb, alpha }) => {
    const layers = parseLayers(paintableShadows(`${x}px ${y}px ${blur}px ${spread}px rgba(${rgb}, ${alpha})`));
    expect(layers.length).toBeGreaterThan(0);
    expect(layers.length).toBeLessThanOrEqual(11);
    for (const l of layers) {
      expect([l.x, l.y, l.rgb]).toEqual([x, y, rgb]);
    }
    // Every edge: the offset moves the shadow out on one side and in on the other.
    const edges = [
      { shift: y, pick: (l: Layer) => l.y },
      { shift: -y, pick: (l: Layer) => -l.y },
      { shift: x, pick: (l: Layer) => l.x },
      { shift: -x, pick: (l: Layer) => -l.x },
    ];
    for (const edge of edges) {
      for (let band = 0; band < 6; band++) {
        const want = blurredBand(band, edge.shift, spread, blur, alpha);
        const got = layeredBand(layers, band, edge.pick);
        expect(Math.abs(got - want) * 255, `band ${band}, shift ${edge.shift}`).toBeLessThan(1);
      }
    }
  });

  it.each([
    'none',
    '0 4px 12px rgba(0, 0, 0, 0.3)',
    '0 1px 3px rgb(0 0 0 / 35%)',
    '0 0 0 1px rgba(0, 0, 0, 0.5)',
    'inset 0 1px 2px rgba(0, 0, 0, 0.3)',
    '0 1px 2px var(--pv-accent)',
    '0 1px 2px black',
    '0 0.1em 2px rgba(0, 0, 0, 0.3)',
    '0 1px 2px color-mix(in srgb, var(--pv-accent) 35%, transparent)',
  ])('leaves %s as given', (value) => {
    expect(paintableShadows(value)).toBe(value);
  });

  it('rewrites only the small blurred members of a list', () => {
    const out = paintableShadows('inset 0 1px 0 #ffffff, 0 1px 2px rgb(0 0 0 / 30%), 0 4px 12px rgba(0, 0, 0, 0.3)');
    const members = out.split(/,(?![^(]*\))/).map((s) => s.trim());
    expect(members[0]).toBe('inset 0 1px 0 #ffffff');
    expect(members.at(-1)).toBe('0 4px 12px rgba(0, 0, 0, 0.3)');
    expect(parseLayers(members.slice(1, -1).join(', ')).length).toBe(members.length - 2);
  });
});

describe('shadow tokens as applied', () => {
  beforeEach(() => {
    resetApplierForTests();
    resetFontLoaderForTests();
    document.documentElement.removeAttribute('style');
  });

  it.each(Object.keys(bundledThemeDocuments))('%s: the small shadow is layered, the others as the theme gives them', (id) => {
    const { tokens } = splitThemeDocument(bundledThemeDocuments[id]);
    applyThemeTokens(tokens);
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--pv-shadow-sm')).toBe(paintableShadows(tokens['--pv-shadow-sm']));
    if (tokens['--pv-shadow-sm'] !== 'none') expect(parseLayers(style.getPropertyValue('--pv-shadow-sm')).length).toBeGreaterThan(1);
    expect(style.getPropertyValue('--pv-shadow')).toBe(tokens['--pv-shadow']);
    expect(style.getPropertyValue('--pv-flyout-shadow')).toBe(tokens['--pv-flyout-shadow']);
  });
});
