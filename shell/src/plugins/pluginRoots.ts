// The two window-wide roots plugin content resolves against: the folder of the plugins' data
// folders and the private player page. Both stay empty until the start-up snapshot arrives.
import { fileUrl } from '../ipc/events';
import { MAX_EMBED_TITLE, MAX_EMBED_URL } from './sanitizeRules';

let dataRoot = '';
let embedRoot = '';

export function setPluginDataRoot(path: string): void {
  dataRoot = typeof path === 'string' ? path : '';
}

export function setEmbedRoot(url: string): void {
  embedRoot = typeof url === 'string' ? url : '';
}

/** The relative path of a `pv-asset:` value, or null for anything that could leave the folder. */
export function parsePluginAssetPath(value: string): string | null {
  if (!value.startsWith('pv-asset:')) return null;
  const rest = value.slice('pv-asset:'.length).trim();
  if (rest === '' || rest.includes('?') || rest.includes('#')) return null;
  if (rest.startsWith('/') || rest.startsWith('\\') || /^[A-Za-z]:/.test(rest)) return null;
  const segments = rest.split(/[/\\]/);
  if (segments.some((s) => s === '' || s === '.' || s === '..')) return null;
  return segments.join('/');
}

/** The web view's URL of a file below the plugin's own data folder, or null. */
export function resolvePluginAsset(pluginId: string, value: string): string | null {
  if (dataRoot === '' || pluginId === '') return null;
  const relative = parsePluginAssetPath(value);
  if (relative === null) return null;
  const root = dataRoot.replace(/[/\\]+$/, '');
  return fileUrl(`${root}/${pluginId}/${relative}`);
}

/** The loopback player page for a credential-free https source, or null. */
export function buildEmbedUrl(source: string, title: string): string | null {
  if (embedRoot === '') return null;
  const trimmed = title.trim();
  if (trimmed.length < 1 || trimmed.length > MAX_EMBED_TITLE) return null;
  let url: URL;
  try {
    url = new URL(source);
  } catch {
    return null;
  }
  if (url.protocol !== 'https:' || url.username !== '' || url.password !== '') return null;
  if (url.href.length > MAX_EMBED_URL) return null;
  const query = new URLSearchParams();
  query.set('src', url.href);
  query.set('title', trimmed);
  return `${embedRoot}?${query.toString()}`;
}
