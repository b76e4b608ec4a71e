import { nativeBridge } from './bridge';
import type { BridgeEvent, EventName, Events, Unlisten } from './contract';
import type { DragDropEvent } from './payloads';
import { reportFailure } from './wrappers';

export type PendingListen = Promise<Unlisten>;

/**
 * Registers a listener with the host; in the browser preview nothing is registered. With this
 * window's label as target only events sent to this window reach the handler.
 */
export function listen<E extends EventName>(
  event: E,
  handler: (event: BridgeEvent<Events[E]>) => void,
  target?: string,
): PendingListen {
  const bridge = nativeBridge();
  if (!bridge) return Promise.resolve(() => {});
  // The host delivers the payload the contract names for the event.
  return bridge.listen(event, handler as (e: BridgeEvent<unknown>) => void, target);
}

export function currentLabel(): string | null {
  return nativeBridge()?.label ?? null;
}

/** Sends an event to one window (or, without a target, to every window). */
export async function emitTo<E extends EventName>(target: string | undefined, event: E, payload: Events[E]): Promise<void> {
  const bridge = nativeBridge();
  if (!bridge) return;
  await bridge.emit(event, payload, target);
}

export function onDragDrop(handler: (event: DragDropEvent) => void): PendingListen {
  const bridge = nativeBridge();
  if (!bridge) return Promise.resolve(() => {});
  return bridge.onDragDrop(handler);
}

export function convertFileSrc(path: string): string {
  const bridge = nativeBridge();
  return bridge ? bridge.convertFileSrc(path) : path;
}

/** One removal function for a set of registrations that may still be in flight. */
export function listenGroup(pending: PendingListen[]): () => void {
  let removed = false;
  const kept: Unlisten[] = [];
  const remove = (unlisten: Unlisten) => {
    try {
      Promise.resolve(unlisten()).catch(reportFailure);
    } catch (e) {
      reportFailure(e);
    }
  };
  for (const registration of pending) {
    registration.then(
      (unlisten) => {
        if (removed) remove(unlisten);
        else kept.push(unlisten);
      },
      (e) => reportFailure(e),
    );
  }
  return () => {
    removed = true;
    for (const unlisten of kept.splice(0)) remove(unlisten);
  };
}
