import type { WindowRole } from '../ipc/contract';
import { currentLabel } from '../ipc/events';

const SURFACES = new Set(['bar', 'overlay', 'settings', 'notifications']);

export function detectWindowRole(): WindowRole {
  const label = currentLabel();
  if (label === null) return 'browser';
  if (!SURFACES.has(label)) throw new Error(`unknown plivor surface label: ${label}`);
  return label as WindowRole;
}
