import { backend } from './index';
import type { BridgeEvent, EventName, Events, Unlisten } from './contract';
import type { DragDropEvent } from './payloads';
import { reportFailure } from './wrappers';

export type PendingListen = Promise<Unlisten>;

/**
 * Registers a listener with the back end. With this window's label as target only events sent
 * to this window reach the handler.
 */
export function listen<E extends EventName>(
  event: E,
  handler: (event: BridgeEvent<Events[E]>) => void,
  target?: string,
): PendingListen {
  // The back end delivers the payload the contract names for the event.
  return backend().listen(event, handler as (e: BridgeEvent<unknown>) => void, target);
}

export function currentLabel(): string | null {
  return backend().label;
}

/** Sends an event to one window (or, without a target, to every window). */
export async function emitTo<E extends EventName>(target: string | undefined, event: E, payload: Events[E]): Promise<void> {
  await backend().emit(event, payload, target);
}

export function onDragDrop(handler: (event: DragDropEvent) => void): PendingListen {
  return backend().onDragDrop(handler);
}

/** The URL of a file of the asset scope; none in the browser preview, which serves no files. */
export function fileUrl(path: string): string | null {
  return backend().fileUrl(path);
}

export function convertFileSrc(path: string): string {
  return fileUrl(path) ?? path;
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
