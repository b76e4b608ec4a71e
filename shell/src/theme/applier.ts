import {
  FONT_SLOTS,
  fontSourceTokenName,
  fontTokenName,
  googleFontId,
  loadedFont,
  startWantedFontLoads,
  withLoadedFamily,
  withoutFamilies,
} from '../fonts/fontLoader';
import { nativeBridge } from '../ipc/bridge';
import { readableOnColors, readableTextColor } from './colors';
import type { TokenMap } from './defaultTheme';
import { paintableShadows } from './shadows';

let themeTokens: TokenMap = {};
let appearanceTokens: TokenMap = {};
let appliedNames = new Set<string>();
let unavailable: ReadonlySet<string> | null = null;
// A window's own replacement of the applied tokens (the settings window's colour set); none in
// the other windows.
let windowPalette: ((tokens: TokenMap) => TokenMap) | null = null;

export function setWindowPalette(palette: ((tokens: TokenMap) => TokenMap) | null): void {
  windowPalette = palette;
}

// What the host judged undrawable here, read once from the bridge.
function unavailableFonts(): ReadonlySet<string> {
  unavailable ??= new Set((nativeBridge()?.unavailableFonts ?? []).map((n) => n.trim().toLowerCase()));
  return unavailable;
}

export function resetApplierForTests(): void {
  themeTokens = {};
  appearanceTokens = {};
  appliedNames = new Set();
  unavailable = null;
  windowPalette = null;
}

const isToken = (name: string) => name.startsWith('--');
const present = (v: string | undefined): v is string => typeof v === 'string' && v !== '';

export function deriveContrastTokens(merged: TokenMap, appearance: TokenMap): TokenMap {
  let result = merged;
  const backgrounds = [merged['--pv-accent'], merged['--pv-accent-2']].filter(present);
  const onAccent = readableOnColors(backgrounds, merged['--pv-on-accent']);
  if (onAccent !== null) result = { ...result, '--pv-on-accent': onAccent };
  // A text colour the user chose is never replaced.
  if (!('--pv-text' in appearance)) {
    const text = readableTextColor(merged['--pv-bar-bg'], merged['--pv-text']);
    if (text !== null) result = { ...result, '--pv-text': text };
  }
  return result;
}

function writeTokens(root: HTMLElement, tokens: TokenMap): Set<string> {
  const names = new Set<string>();
  for (const [name, value] of Object.entries(tokens)) {
    if (!isToken(name)) continue;
    const written = name.includes('shadow') ? paintableShadows(value) : value;
    if (root.style.getPropertyValue(name) !== written) root.style.setProperty(name, written);
    names.add(name);
  }
  return names;
}

function apply(): void {
  // A fresh map: the slots' family lists are rewritten in it, never in the tokens given.
  const merged: TokenMap = { ...themeTokens, ...appearanceTokens };
  const skipped = unavailableFonts();
  for (const slot of FONT_SLOTS) {
    const name = fontTokenName(slot);
    const id = googleFontId(merged[fontSourceTokenName(slot)]);
    const font = id ? loadedFont(id) : undefined;
    const stack = font ? withLoadedFamily(font.family, merged[name] ?? '', slot) : merged[name];
    if (present(stack)) merged[name] = withoutFamilies(stack, skipped);
  }
  const root = document.documentElement;
  const written = writeTokens(root, merged);
  for (const name of appliedNames) if (!written.has(name)) root.style.removeProperty(name);
  // Derived after writing so that var() references resolve against the new values.
  const derived = deriveContrastTokens(merged, appearanceTokens);
  appliedNames = writeTokens(root, windowPalette ? { ...derived, ...windowPalette(derived) } : derived);
  startWantedFontLoads(derived);
}

export function applyThemeTokens(tokens: TokenMap): void {
  themeTokens = tokens;
  apply();
}

export function applyAppearanceTokens(tokens: TokenMap): void {
  appearanceTokens = tokens;
  apply();
}
