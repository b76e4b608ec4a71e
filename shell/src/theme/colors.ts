export type Rgb = [number, number, number];

const clamp255 = (v: number) => Math.min(255, Math.max(0, v));

export type Rgba = [number, number, number, number];

const hexOf = (rgb: Rgb) => '#' + rgb.map((c) => Math.round(clamp255(c)).toString(16).padStart(2, '0')).join('');

// A hex, rgb()/rgba() or color(srgb ...) literal (the form a computed color-mix() takes) with its
// alpha (1 when it has none); channels in numbers only.
export function parseRgbaLiteral(text: string): Rgba | null {
  const t = text.trim().toLowerCase();
  const hex = /^#([0-9a-f]{3,8})$/.exec(t);
  if (hex) {
    let digits = hex[1];
    if (digits.length === 3 || digits.length === 4) digits = [...digits].map((c) => c + c).join('');
    if (digits.length !== 6 && digits.length !== 8) return null;
    const at = (i: number) => parseInt(digits.slice(i, i + 2), 16);
    return [at(0), at(2), at(4), digits.length === 8 ? at(6) / 255 : 1];
  }
  const fn = /^rgba?\((.*)\)$/.exec(t) ?? /^color\(srgb\s(.*)\)$/.exec(t);
  if (fn) {
    const words = fn[1].split(/[\s,/]+/).filter((p) => p !== '');
    if (words.length < 3 || words.slice(0, 3).some((w) => w.includes('%'))) return null;
    const unit = t.startsWith('color(') ? 255 : 1;
    const parts = words.slice(0, 3).map((w) => Number(w) * unit);
    if (!parts.every(Number.isFinite)) return null;
    const alphaWord = words[3];
    let alpha = 1;
    if (alphaWord !== undefined) {
      alpha = alphaWord.endsWith('%') ? Number(alphaWord.slice(0, -1)) / 100 : Number(alphaWord);
      if (!Number.isFinite(alpha)) return null;
    }
    return [parts[0], parts[1], parts[2], Math.min(1, Math.max(0, alpha))];
  }
  return null;
}

/** An opaque colour literal as "#rrggbb"; null for a translucent or unknown one. */
export function opaqueHexColor(text: string): string | null {
  const rgba = parseRgbaLiteral(text);
  if (!rgba || rgba[3] < 1) return null;
  return hexOf([rgba[0], rgba[1], rgba[2]]);
}

export function parseColorLiteral(text: string): Rgb | null {
  const rgba = parseRgbaLiteral(text);
  return rgba ? [rgba[0], rgba[1], rgba[2]] : null;
}

function computedReading(text: string): string | null {
  if (typeof document === 'undefined' || text.trim() === '') return null;
  const span = document.createElement('span');
  span.style.color = text;
  if (span.style.color === '') return null;
  const wrapper = document.createElement('span');
  wrapper.style.cssText = 'position:fixed;visibility:hidden;pointer-events:none;color:rgb(1, 2, 3)';
  wrapper.appendChild(span);
  document.documentElement.appendChild(wrapper);
  try {
    const first = getComputedStyle(span).color;
    wrapper.style.color = 'rgb(4, 5, 6)';
    const second = getComputedStyle(span).color;
    // A reading that follows the wrapper depends on the inherited colour.
    return first === second ? first : null;
  } finally {
    wrapper.remove();
  }
}

function canvasRead(reading: string): Rgb | null {
  const canvas = document.createElement('canvas');
  canvas.width = 1;
  canvas.height = 1;
  let ctx: CanvasRenderingContext2D | null = null;
  try {
    ctx = canvas.getContext('2d', { willReadFrequently: true });
  } catch {
    ctx = null;
  }
  if (!ctx) return null;
  const accepts = (probe: string) => {
    ctx!.fillStyle = probe;
    const before = ctx!.fillStyle;
    ctx!.fillStyle = reading;
    return ctx!.fillStyle !== before;
  };
  if (!accepts('#010203') && !accepts('#040506')) return null;
  ctx.clearRect(0, 0, 1, 1);
  ctx.fillRect(0, 0, 1, 1);
  const [r, g, b] = ctx.getImageData(0, 0, 1, 1).data;
  return [r, g, b];
}

export function parseColor(text: string | null | undefined): Rgb | null {
  if (typeof text !== 'string') return null;
  const literal = parseColorLiteral(text);
  if (literal) return literal;
  const reading = computedReading(text);
  if (reading === null) return null;
  return parseColorLiteral(reading) ?? canvasRead(reading);
}

export function toHexColor(text: string): string | null {
  const rgb = parseColor(text);
  if (!rgb) return null;
  return hexOf(rgb);
}

export function sameColor(a: string, b: string): boolean {
  const x = parseColor(a);
  const y = parseColor(b);
  if (x && y) return x[0] === y[0] && x[1] === y[1] && x[2] === y[2];
  return a.trim().toLowerCase() === b.trim().toLowerCase();
}

export function relativeLuminance(rgb: Rgb): number {
  const [r, g, b] = rgb.map((v) => {
    const c = clamp255(v) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

export function contrastRatio(a: Rgb, b: Rgb): number {
  const la = relativeLuminance(a);
  const lb = relativeLuminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

export function minContrast(list: string[], color: string): number | null {
  if (list.length === 0) return null;
  const c = parseColor(color);
  if (!c) return null;
  let min = Infinity;
  for (const entry of list) {
    const e = parseColor(entry);
    if (!e) return null;
    min = Math.min(min, contrastRatio(c, e));
  }
  return min;
}

export const LIGHT_TEXT = '#ffffff';
export const DARK_TEXT = '#09060f';
const READABLE = 4.5;

export function bestTextColor(backgrounds: string[]): string | null {
  const light = minContrast(backgrounds, LIGHT_TEXT);
  const dark = minContrast(backgrounds, DARK_TEXT);
  if (light === null || dark === null) return null;
  return light >= dark ? LIGHT_TEXT : DARK_TEXT;
}

export function readableOnColors(backgrounds: string[], current: string | null | undefined): string | null {
  const currentScore = typeof current === 'string' ? minContrast(backgrounds, current) : null;
  if (currentScore !== null && currentScore >= READABLE) return null;
  const candidate = bestTextColor(backgrounds);
  if (candidate === null) return null;
  const candidateScore = minContrast(backgrounds, candidate);
  if (candidateScore === null) return null;
  if (currentScore !== null && currentScore >= candidateScore) return null;
  if (typeof current === 'string' && sameColor(current, candidate)) return null;
  return candidate;
}

export function readableTextColor(background: string | null | undefined, current: string | null | undefined): string | null {
  if (typeof background !== 'string') return null;
  return readableOnColors([background], current);
}
