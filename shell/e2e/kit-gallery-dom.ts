// The gallery's samples and the helpers its measures read them with.
export interface Sample {
  id: string;
  target: 'tile' | 'hover' | 'flyout' | 'popup';
  width?: number;
  // On the sample's frame: a height and a transform keep fixed overlays inside it.
  frameStyle?: string;
  rootStyle?: string;
  html: string;
}

export const hosts = new Map<string, { root: ShadowRoot; sample: Sample }>();

export function inSample(id: string, selector: string): HTMLElement {
  const found = hosts.get(id)?.root.querySelector(selector);
  if (!(found instanceof HTMLElement)) throw new Error(`${id}: nothing matches ${selector}`);
  return found;
}
export function allInSample(id: string, selector: string): HTMLElement[] {
  return Array.from(hosts.get(id)?.root.querySelectorAll<HTMLElement>(selector) ?? []);
}
export const css = (el: Element, pseudo?: string) => getComputedStyle(el, pseudo);
export const px = (value: string) => Math.round(parseFloat(value) * 100) / 100;
export const round = (n: number) => Math.round(n * 100) / 100;

// rgb(), rgba() and color(srgb r g b / a): the alpha, 1 when none is written.
export function alpha(color: string): number {
  const slash = color.match(/\/\s*([\d.]+)\s*\)$/);
  if (slash) return Math.round(parseFloat(slash[1]) * 1000) / 1000;
  const rgba = color.match(/^rgba\([^,]+,[^,]+,[^,]+,\s*([\d.]+)\)$/);
  if (rgba) return Math.round(parseFloat(rgba[1]) * 1000) / 1000;
  return color === 'transparent' ? 0 : 1;
}

/** A colour value resolved the way this engine writes computed colours. */
export function cssColorOf(value: string): string {
  const probe = document.createElement('div');
  probe.style.color = value;
  document.body.append(probe);
  const out = css(probe).color;
  probe.remove();
  return out;
}
export const accentColor = () => cssColorOf('var(--pv-accent)');
