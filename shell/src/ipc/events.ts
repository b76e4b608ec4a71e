import { nativeBridge, type BridgeEvent, type Unlisten } from './bridge';
import { reportFailure } from './wrappers';

export type PendingListen = Promise<Unlisten>;

/** Registers a listener with the host; in the browser preview nothing is registered. */
export function listen<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
  target?: string,
): PendingListen {
  const bridge = nativeBridge();
  if (!bridge) return Promise.resolve(() => {});
  return Promise.resolve(bridge.listen(event, handler as (e: BridgeEvent) => void, target));
}

export function currentLabel(): string | null {
  return nativeBridge()?.label ?? null;
}

export async function emitTo(target: string, event: string, payload: unknown): Promise<void> {
  const bridge = nativeBridge();
  if (!bridge) return;
  await bridge.emit(event, payload, target);
}

export function convertFileSrc(path: string): string {
  const bridge = nativeBridge();
  return bridge ? bridge.convertFileSrc(path) : path;
}

/** One removal function for a set of registrations that may still be in flight. */
export function listenGroup(pending: PendingListen[]): () => void {
  let removed = false;
  const kept: Unlisten[] = [];
  for (const registration of pending) {
    registration.then(
      (unlisten) => {
        if (removed) {
          try {
            unlisten();
          } catch (e) {
            reportFailure(e);
          }
        } else {
          kept.push(unlisten);
        }
      },
      (e) => reportFailure(e),
    );
  }
  return () => {
    removed = true;
    for (const unlisten of kept.splice(0)) {
      try {
        unlisten();
      } catch (e) {
        reportFailure(e);
      }
    }
  };
}
