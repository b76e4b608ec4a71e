import { nativeBridge } from '../ipc/bridge';

export type WindowRole = 'bar' | 'overlay' | 'settings' | 'notifications' | 'browser';
const SURFACES = new Set(['bar', 'overlay', 'settings', 'notifications']);

export function detectWindowRole(): WindowRole {
  const bridge = nativeBridge();
  if (!bridge) return 'browser';
  const label = bridge.label;
  if (!SURFACES.has(label)) throw new Error(`unknown plivor surface label: ${label}`);
  return label as WindowRole;
}
