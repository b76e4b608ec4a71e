import { invokeCommand, reportFailure } from '../ipc/wrappers';
import { convertFileSrc } from '../ipc/events';
import type { FontFaceInfo, LoadedFont } from '../ipc/payloads';

export type FontSlot = 'sans' | 'mono';
export const FONT_SLOTS: FontSlot[] = ['sans', 'mono'];

export type FontLoadState =
  | { status: 'idle' }
  | { status: 'loading' }
  | { status: 'ready' }
  | { status: 'error'; error: string };

export type { FontFaceInfo, LoadedFont } from '../ipc/payloads';

const GENERIC = new Set([
  'serif', 'sans-serif', 'cursive', 'fantasy', 'monospace', 'system-ui',
  'ui-serif', 'ui-sans-serif', 'ui-monospace', 'ui-rounded', 'math', 'fangsong',
]);

export const fontTokenName = (slot: FontSlot) => `--pv-font-${slot}`;
export const fontSourceTokenName = (slot: FontSlot) => `--pv-font-${slot}-source`;

export function googleFontId(source: string | null | undefined): string | null {
  if (typeof source !== 'string' || !source.startsWith('google:')) return null;
  const id = source.slice('google:'.length).trim();
  return id === '' ? null : id;
}

export function isGenericFontFamily(name: string): boolean {
  return GENERIC.has(name.trim().toLowerCase());
}

// The entries of a font-family list as written, split at the commas outside quotes.
function familyEntries(stack: string): string[] {
  const entries: string[] = [];
  let quote = '';
  let start = 0;
  for (let i = 0; i < stack.length; i++) {
    const c = stack[i];
    if (c === '\\') i++;
    else if (quote) {
      if (c === quote) quote = '';
    } else if (c === '"' || c === "'") quote = c;
    else if (c === ',') {
      entries.push(stack.slice(start, i));
      start = i + 1;
    }
  }
  entries.push(stack.slice(start));
  return entries.map((e) => e.trim()).filter((e) => e !== '');
}

const familyName = (entry: string) => {
  const q = entry[0];
  const bare = (q === '"' || q === "'") && entry.endsWith(q) && entry.length > 1 ? entry.slice(1, -1) : entry;
  return bare.replace(/\\(.)/g, '$1').trim().toLowerCase();
};

/**
 * The list without the families named in `unavailable` (lower case): the engine would skip them
 * anyway, after a costly search for every size and weight. Generic keywords stay, and a list
 * that would end up empty is kept whole.
 */
export function withoutFamilies(stack: string, unavailable: ReadonlySet<string>): string {
  if (unavailable.size === 0) return stack;
  const entries = familyEntries(stack);
  const kept = entries.filter((e) => isGenericFontFamily(familyName(e)) || !unavailable.has(familyName(e)));
  if (kept.length === entries.length || kept.length === 0) return stack;
  return kept.join(', ');
}

const quoted = (family: string) => `"${family.replace(/\\/g, '\\\\').replace(/"/g, '\\"')}"`;

export function fontStack(family: string, slot: FontSlot, category?: string | null): string {
  if (isGenericFontFamily(family)) return family;
  let fallback = 'sans-serif';
  if (slot === 'mono' || category === 'monospace') fallback = 'monospace';
  else if (category === 'serif') fallback = 'serif';
  else if (category === 'handwriting') fallback = 'cursive';
  return `${quoted(family)}, ${fallback}`;
}

export function withLoadedFamily(family: string, stack: string, slot: FontSlot): string {
  const comma = stack.indexOf(',');
  const fallback = comma >= 0 ? stack.slice(comma + 1).trim() : slot === 'mono' ? 'monospace' : 'sans-serif';
  return `${quoted(family)}, ${fallback}`;
}

const IDLE: FontLoadState = { status: 'idle' };
const states = new Map<string, FontLoadState>();
const loaded = new Map<string, LoadedFont>();
const pending = new Map<string, Promise<LoadedFont>>();
const registered = new Set<string>();
const listeners = new Set<() => void>();
let wanted = new Map<FontSlot, string>();
let wantedSignature = '';

export function resetFontLoaderForTests(): void {
  states.clear();
  loaded.clear();
  pending.clear();
  registered.clear();
  listeners.clear();
  wanted = new Map();
  wantedSignature = '';
}

function setState(id: string, state: FontLoadState): void {
  states.set(id, state);
  for (const listener of [...listeners]) listener();
}

export function fontLoadState(id: string | null | undefined): FontLoadState {
  if (!id) return IDLE;
  return states.get(id) ?? IDLE;
}

export function subscribeFontLoadState(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function loadedFont(id: string): LoadedFont | undefined {
  return loaded.get(id);
}

const faceKey = (f: FontFaceInfo) =>
  [f.family, f.path, f.style, f.weight, f.unicodeRange ?? ''].join('\u0000');

async function registerFontFaces(faces: FontFaceInfo[]): Promise<void> {
  if (faces.length === 0) return;
  if (typeof FontFace === 'undefined') {
    throw new Error('This webview cannot register local fonts; keep the system-font fallback active');
  }
  const ready: Array<[string, FontFace]> = [];
  for (const face of faces) {
    const key = faceKey(face);
    if (registered.has(key)) continue;
    const url = convertFileSrc(face.path);
    const source = `url(${quoted(url)}) format("woff2")`;
    const descriptors: FontFaceDescriptors = { style: face.style, weight: face.weight };
    if (face.unicodeRange) descriptors.unicodeRange = face.unicodeRange;
    const fontFace = new FontFace(face.family, source, descriptors);
    await fontFace.load();
    ready.push([key, fontFace]);
  }
  for (const [key, fontFace] of ready) {
    document.fonts.add(fontFace);
    registered.add(key);
  }
}

export function ensureGoogleFont(id: string): Promise<LoadedFont> {
  const done = loaded.get(id);
  if (done) return Promise.resolve(done);
  const inFlight = pending.get(id);
  if (inFlight) return inFlight;
  setState(id, { status: 'loading' });
  const operation = (async () => {
    try {
      const answer = await invokeCommand('ensure_google_font', { id });
      await registerFontFaces(answer.faces ?? []);
      loaded.set(id, answer);
      setState(id, { status: 'ready' });
      const root = document.documentElement;
      for (const slot of FONT_SLOTS) {
        if (wanted.get(slot) !== id) continue;
        const token = fontTokenName(slot);
        root.style.setProperty(token, withLoadedFamily(answer.family, root.style.getPropertyValue(token), slot));
      }
      return answer;
    } catch (e) {
      setState(id, { status: 'error', error: e instanceof Error ? e.message : String(e) });
      throw e;
    } finally {
      pending.delete(id);
    }
  })();
  pending.set(id, operation);
  return operation;
}

export function startWantedFontLoads(tokens: Record<string, string>): void {
  const kept: Array<[FontSlot, string]> = [];
  for (const slot of FONT_SLOTS) {
    const id = googleFontId(tokens[fontSourceTokenName(slot)]);
    if (id) kept.push([slot, id]);
  }
  const signature = kept.map(([slot, id]) => `${slot}:${id}`).sort().join('\u0000');
  // Re-applying the same tokens never retries a failed font.
  if (signature === wantedSignature) return;
  wantedSignature = signature;
  wanted = new Map(kept);
  for (const id of new Set(kept.map(([, id]) => id))) {
    ensureGoogleFont(id).catch(reportFailure);
  }
}
