import { parseRgbaLiteral } from './colors';

// The engine's software painter draws a box shadow whose blur is under 3 px dozens of times
// slower than one with a larger blur or none: the settings window's cards, each with the
// themes' `0 1px 2px` shadow, spent over 150 ms on the first paint against 26 ms without them.
// Such a shadow is drawn instead as a few unblurred layers, each a pixel wider than the last,
// whose alphas add up in every pixel band to what the blur gives that band. The pixels differ
// from the blurred ones by a level or two at most.

const MAX_BLUR = 3;
const NEGLIGIBLE = 0.5 / 255;

// The normal distribution's CDF (Abramowitz and Stegun 7.1.26, error below 1.5e-7).
function normalCdf(x: number): number {
  const z = Math.abs(x) / Math.SQRT2;
  const t = 1 / (1 + 0.3275911 * z);
  const poly = t * (0.254829592 + t * (-0.284496736 + t * (1.421413741 + t * (-1.453152027 + t * 1.061405429))));
  const erf = 1 - poly * Math.exp(-z * z);
  return x >= 0 ? (1 + erf) / 2 : (1 - erf) / 2;
}

// The blurred shadow's mean alpha share in the band [band, band + 1] px from the shadow's edge.
function bandShare(band: number, sigma: number): number {
  const steps = 8;
  let sum = 0;
  for (let i = 0; i < steps; i++) sum += normalCdf(-(band + (i + 0.5) / steps) / sigma);
  return sum / steps;
}

// Splits at each separator outside parentheses.
function splitTopLevel(text: string, separator: string): string[] {
  const parts: string[] = [];
  let depth = 0;
  let start = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '(') depth++;
    else if (c === ')') depth = Math.max(0, depth - 1);
    else if (c === separator && depth === 0) {
      parts.push(text.slice(start, i));
      start = i + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

const words = (text: string) => splitTopLevel(text.trim().replace(/\s+/g, ' '), ' ').filter((w) => w !== '');

function pixels(word: string): number | null {
  const m = /^(-?(?:\d+\.?\d*|\.\d+))(px)?$/.exec(word);
  if (!m) return null;
  const n = Number(m[1]);
  return m[2] || n === 0 ? n : null;
}

const round = (n: number, digits: number) => Number(n.toFixed(digits));

// One shadow as unblurred layers, or null when it is not one to rewrite.
function layered(shadow: string): string[] | null {
  const parts = words(shadow);
  if (parts.some((w) => w.toLowerCase() === 'inset')) return null;
  const lengths: number[] = [];
  const rest: string[] = [];
  for (const w of parts) {
    const n = rest.length === 0 ? pixels(w) : null;
    if (n !== null && lengths.length < 4) lengths.push(n);
    else rest.push(w);
  }
  if (lengths.length < 3 || rest.length !== 1) return null;
  const [x, y, blur, spread = 0] = lengths;
  if (!(blur > 0 && blur < MAX_BLUR)) return null;
  const rgba = parseRgbaLiteral(rest[0]);
  if (!rgba) return null;
  const [r, g, b, a] = rgba;
  const sigma = blur / 2;
  const reach = Math.ceil(3 * sigma);
  // coverage(j): the blurred shadow's alpha in the band [j, j + 1] from its edge.
  const coverage = (j: number) => (j < -reach ? a : j >= reach ? 0 : a * bandShare(j, sigma));
  const layers: string[] = [];
  // The layer grown by `grow` px covers every band below it; its alpha makes the bands' product right.
  for (let grow = -reach; grow <= reach; grow++) {
    // Wholly under the element, whose own box hides an outer shadow.
    if (grow + spread + Math.hypot(x, y) <= 0) continue;
    const alpha = 1 - (1 - coverage(grow - 1)) / (1 - coverage(grow));
    if (!(alpha >= NEGLIGIBLE)) continue;
    layers.push(`${x}px ${y}px 0 ${spread + grow}px rgba(${r}, ${g}, ${b}, ${round(alpha, 4)})`);
  }
  return layers.length > 0 ? layers : null;
}

/** A shadow list whose small blurred shadows are drawn as unblurred layers; anything else as given. */
export function paintableShadows(value: string): string {
  if (!/px/.test(value)) return value;
  let changed = false;
  const out = splitTopLevel(value, ',').map((shadow) => {
    const layers = layered(shadow);
    if (!layers) return shadow.trim();
    changed = true;
    return layers.join(', ');
  });
  return changed ? out.join(', ') : value;
}
