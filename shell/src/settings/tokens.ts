// Design tokens of `appearance.tokens`: the groups the pages write and remove together.
import { shellStore } from '../store';
import type { TokenMap } from '../theme/defaultTheme';
import { accentTokens, surfaceTokens, textTokens } from '../appearance/rules';
import { writeConfigDebounced, type ConfigEntry } from './writer';

export const layoutTokens = ['--pv-scale', '--pv-bar-pad-y', '--pv-bar-height'];
export const surfaceFrameTokens = ['--pv-bar-radius', '--pv-bar-border-width', '--pv-bar-opacity', '--pv-flyout-opacity'];
export const pluginGapTokens = ['--pv-tile-gap'];
export const shortcutGapTokens = ['--pv-shortcut-gap'];
export const colorTokenNames = [
  ...Object.keys(accentTokens('')),
  '--pv-accent-2',
  ...Object.keys(surfaceTokens('')),
  ...Object.keys(textTokens('')),
].filter((name, i, all) => all.indexOf(name) === i);
export const fontTokenNames = ['--pv-font-sans', '--pv-font-sans-source', '--pv-font-mono', '--pv-font-mono-source'];

const currentTokens = (): TokenMap => ({ ...(shellStore.getState().appearance.tokens ?? {}) });

function store(tokens: TokenMap): void {
  const s = shellStore.getState();
  s.setAppearance({ ...s.appearance, tokens });
  writeConfigDebounced('appearance.tokens', tokens);
}

export function patchAppearanceTokens(tokens: TokenMap): void {
  store({ ...currentTokens(), ...tokens });
}

function without(names: readonly string[]): TokenMap {
  const next = currentTokens();
  for (const name of names) delete next[name];
  return next;
}

export function removeAppearanceTokens(names: readonly string[]): void {
  store(without(names));
}

export function tokenRemovalEntry(names: readonly string[]): ConfigEntry {
  return ['appearance.tokens', without(names)];
}

export const isCustomised = (tokens: TokenMap) =>
  [...colorTokenNames, ...fontTokenNames].some((name) => Object.hasOwn(tokens, name));
