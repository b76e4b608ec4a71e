// The object the desktop host injects (see contract.ts). It is claimed once, at module start,
// before anything renders: the host hands it out to the first reader only, so no frame the page
// creates later can reach it.
import type { NativeBridge } from './contract';

export type { BridgeEvent, NativeBridge, Unlisten } from './contract';
export type { DragDropEvent } from './payloads';

let claimed: NativeBridge | null = null;

function claim(): NativeBridge | null {
  if (claimed) return claimed;
  const found = typeof window !== 'undefined' ? window.__PLIVOR__ : undefined;
  if (found) claimed = found;
  return claimed;
}

claim();

export function nativeBridge(): NativeBridge | null {
  return claim();
}

/** Tests install and remove fake hosts between cases. */
export function resetBridgeForTests(): void {
  claimed = null;
}
