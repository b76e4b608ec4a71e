// The preview's checks of command arguments: a wrong type fails as the host's would.
import type { TokenMap } from '../theme/defaultTheme';

export type Args = Record<string, unknown>;

export const q = (name: string) => `"${name}"`;
export const fail = (message: string): never => {
  throw new Error(message);
};

export function text(name: string, v: unknown): string {
  return typeof v === 'string' ? v : fail(`fixture: ${q(name)} must be a string`);
}
export function bool(name: string, v: unknown): boolean {
  return typeof v === 'boolean' ? v : fail(`fixture: ${q(name)} must be a boolean`);
}
export function num(name: string, v: unknown): number {
  return typeof v === 'number' ? v : fail(`fixture: ${q(name)} must be a number`);
}
export function oneOf(name: string, v: unknown, allowed: string[]): string {
  return typeof v === 'string' && allowed.includes(v) ? v : fail(`fixture: ${q(name)} must be one of ${allowed.join(', ')}`);
}
export function textList(name: string, v: unknown): string[] {
  return Array.isArray(v) && v.every((x) => typeof x === 'string') ? v : fail(`fixture: ${q(name)} must be an array of strings`);
}
export function textMap(name: string, v: unknown): TokenMap {
  if (v === null || typeof v !== 'object' || Array.isArray(v)) fail(`fixture: ${q(name)} must be an object of string values`);
  for (const [k, x] of Object.entries(v as object)) if (typeof x !== 'string') fail(`fixture: ${q(`${name}.${k}`)} must be a string`);
  return v as TokenMap;
}

export const LAYOUT_ENUMS: Record<string, string[]> = {
  position: ['top', 'bottom'],
  variant: ['split', 'rows', 'solo'],
  primaryZone: ['shortcuts', 'plugins'],
  width: ['full', 'auto'],
  behavior: ['reserve', 'float', 'autohide'],
};
export const APPEARANCE_ENUMS: Record<string, string[]> = {
  barChrome: ['card', 'flat'],
  tileChrome: ['card', 'flat'],
  shortcutAlign: ['left', 'center', 'right'],
  pluginAlign: ['left', 'center', 'right'],
  pluginAccent: ['theme', 'plugin'],
};
