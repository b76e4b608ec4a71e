// The notifications window's side of the managed popups: it fetches the desktop services' list
// once after the first snapshot and again on every `managed-popups-changed`, and tells the back
// end about every managed popup that leaves its queue or finds no place in it.
import { listen, type PendingListen } from '../ipc/events';
import type { PopupReportState } from '../ipc/payloads';
import { getManagedPopups, reportFailure, reportPopupEvent } from '../ipc/wrappers';
import { shellStore } from '../store';
import { heldInstanceIds, matchesManagedPopups } from '../store/popups/slice';

/** Runs `task` at once, or, while a run is in progress, exactly once more after it. */
export function coalesced(task: () => Promise<void>): () => Promise<void> {
  let running: Promise<void> | null = null;
  let again = false;
  const run = (): Promise<void> => {
    if (running) {
      again = true;
      return running;
    }
    running = (async () => {
      do {
        again = false;
        try {
          await task();
        } catch (e) {
          reportFailure(e);
        }
      } while (again);
      running = null;
    })();
    return running;
  };
  return run;
}

export function reportPopup(instanceId: number, state: PopupReportState): Promise<void> {
  return reportPopupEvent(instanceId, state).catch(reportFailure);
}

let applying = false;

/** One synchronisation: fetch, compare, bring the queue in line, report what found no place. */
export async function synchroniseManagedPopups(now: () => number = Date.now): Promise<void> {
  const fetched = await getManagedPopups();
  if (matchesManagedPopups(shellStore.getState(), fetched)) return;
  // The popup stack conceals the window before it shows the change.
  let dropped: number[];
  applying = true;
  try {
    dropped = shellStore.getState().syncManagedPopups(fetched, now());
  } finally {
    applying = false;
  }
  for (const id of dropped) void reportPopup(id, 'dropped');
}

/**
 * Reports "dropped" for every managed popup that leaves the queue outside a synchronisation
 * while popups are on (pushed out by a newer one, closed, expired). Answers the unsubscribe.
 */
export function watchDepartures(): () => void {
  let known = new Set(heldInstanceIds(shellStore.getState()));
  return shellStore.subscribe((state, previous) => {
    if (state.popupQueue === previous.popupQueue) return;
    const now = heldInstanceIds(state);
    if (!applying && state.popups.enabled) {
      const still = new Set(now);
      for (const id of known) if (!still.has(id)) void reportPopup(id, 'dropped');
    }
    known = new Set(now);
  });
}

/** Starts the synchronisation: the listener first, so that no change between the two is missed. */
export async function startManagedPopupSync(): Promise<{ stop: () => void }> {
  const sync = coalesced(() => synchroniseManagedPopups());
  const unwatch = watchDepartures();
  const registration: PendingListen = listen('managed-popups-changed', () => void sync());
  const unlisten = await registration;
  await sync();
  return {
    stop: () => {
      unwatch();
      void Promise.resolve(unlisten()).catch(reportFailure);
    },
  };
}
