import { currentLabel, emitTo, listen, type PendingListen } from '../ipc/events';
import { errorText, invokeCommand, reportFailure, uiLog } from '../ipc/wrappers';
import { openSettings, stageNotificationUpdate } from '../ipc/surface';
import { shellStore, type ShellState } from '../store';
import type { UpdateActionRequest, UpdateProgress, UpdateSnapshot, UpdateStatus } from '../ipc/payloads';
import type { WindowRole } from '../ipc/contract';

export const FIRST_CHECK_MS = 60_000;
export const CHECK_EVERY_MS = 21_600_000;

export type { UpdateActionRequest, UpdateSnapshot } from '../ipc/payloads';

const busy = (s: UpdateStatus) => s.state === 'checking' || s.state === 'downloading' || s.state === 'installing';
const st = () => shellStore.getState();

let timers: Array<ReturnType<typeof setTimeout>> = [];

export function stopAppUpdatesForTests(): void {
  for (const t of timers) {
    clearTimeout(t);
    clearInterval(t);
  }
  timers = [];
}

export async function initAppUpdates(schedule: boolean): Promise<void> {
  shellStore.setState({ updateChannel: null });
  try {
    const settings = await invokeCommand('get_system_settings');
    const channel: unknown = settings?.updateChannel;
    if (channel !== 'app' && channel !== 'store') throw new Error('Unknown application update channel; restart plivor.');
    shellStore.setState({ updateChannel: channel });
    if (channel === 'store') return;
    await listen('update-progress', (e) =>
      applyUpdateProgress(e.payload),
    );
    if (schedule) {
      timers.push(
        setTimeout(() => {
          void checkAppUpdate();
          timers.push(setInterval(() => void checkAppUpdate(), CHECK_EVERY_MS));
        }, FIRST_CHECK_MS),
      );
    }
  } catch (e) {
    uiLog('error', 'Application updates could not start; restart plivor.', { fields: { cause: errorText(e) } });
  }
}

export function applyUpdateProgress(p: UpdateProgress): void {
  const status = st().updateStatus;
  if (status.state !== 'downloading') return;
  shellStore.setState({
    updateStatus: p.finished
      ? { state: 'installing', version: status.version }
      : { state: 'downloading', version: status.version, received: p.received, total: p.total ?? null },
  });
}

export async function checkAppUpdate(): Promise<void> {
  if (st().updateChannel !== 'app' || busy(st().updateStatus)) return;
  shellStore.setState({ updateStatus: { state: 'checking' } });
  try {
    const offer = await invokeCommand('check_update');
    if (offer === null || offer === undefined) shellStore.setState({ updateStatus: { state: 'current' }, updateOffer: null });
    else shellStore.setState({ updateStatus: { state: 'available', ...offer }, updateOffer: offer });
  } catch (e) {
    shellStore.setState({ updateStatus: { state: 'failed', phase: 'check', message: errorText(e) } });
  }
}

export async function installAppUpdate(version: string): Promise<void> {
  if (st().updateChannel !== 'app' || busy(st().updateStatus)) return;
  shellStore.setState({ updateStatus: { state: 'downloading', version, received: 0, total: null } });
  try {
    const answer = await invokeCommand('install_update', { expectedVersion: version });
    shellStore.setState({ updateStatus: { state: 'handedOff', version, path: answer.path, opened: answer.opened } });
  } catch (e) {
    shellStore.setState({ updateStatus: { state: 'failed', phase: 'install', message: errorText(e) } });
  }
}

export async function handleAppUpdateAction(request: unknown): Promise<void> {
  if (request === null || typeof request !== 'object' || !('action' in request)) {
    throw new Error('Invalid application update request.');
  }
  const { action, version } = request as UpdateActionRequest;
  const s = st();
  if (s.updateChannel !== 'app' || s.legalRequired) return;
  switch (action) {
    case 'check':
      return checkAppUpdate();
    case 'details':
      return openSettings('system/updates');
    case 'dismiss':
    case 'install': {
      if (typeof version !== 'string') throw new Error('Application update request needs a version.');
      if (version !== s.updateOffer?.version) return;
      if (action === 'dismiss') {
        shellStore.setState({ dismissedUpdateVersion: version });
        return;
      }
      if (s.updateOffer.installer === null) return;
      openSettings('system/updates').catch(reportFailure);
      return installAppUpdate(version);
    }
    default:
      throw new Error('Unknown application update action.');
  }
}

// The bar's own handler, for the preview: a page without a window label is the bar itself. Only
// the bar's synchronisation sets it, so no other window ever runs the update commands.
let inPlace: ((request: unknown) => Promise<void>) | null = null;

export async function requestAppUpdateAction(request: UpdateActionRequest): Promise<void> {
  if (currentLabel() === null && inPlace) return inPlace(request);
  await emitTo('bar', 'app-update-action', request);
}

export function isUpdateOfferVisible(s: ShellState): boolean {
  return s.updateChannel === 'app' && s.updateOffer !== null && s.updateStatus.state !== 'handedOff';
}

export function isUpdateNotificationShown(s: ShellState): boolean {
  return (
    isUpdateOfferVisible(s) &&
    !s.legalRequired &&
    s.updateOffer!.version !== s.dismissedUpdateVersion &&
    s.updateStatus.state !== 'downloading' &&
    s.updateStatus.state !== 'installing'
  );
}

export function syncAppUpdateState(role: WindowRole): () => void {
  const removers: Array<() => unknown> = [];
  const addListen = (p: PendingListen) => p.then((u) => removers.push(u), reportFailure);
  if (role === 'bar') {
    inPlace = handleAppUpdateAction;
    removers.push(() => (inPlace = null));
    let revision = 0;
    const send = (progressOnly: boolean) => {
      const s = st();
      const snapshot: UpdateSnapshot = {
        revision: ++revision,
        updateChannel: s.updateChannel,
        updateStatus: s.updateStatus,
        updateOffer: s.updateOffer,
        dismissedUpdateVersion: s.dismissedUpdateVersion,
      };
      emitTo('settings', 'app-update-settings', snapshot).catch(reportFailure);
      if (!progressOnly) emitTo('notifications', 'app-update-notifications', snapshot).catch(reportFailure);
    };
    addListen(listen('app-update-snapshot', () => send(false)));
    addListen(
      listen('app-update-action', (e) => {
        handleAppUpdateAction(e.payload).catch(reportFailure);
      }),
    );
    removers.push(
      shellStore.subscribe((next, prev) => {
        const others =
          next.updateChannel !== prev.updateChannel ||
          next.updateOffer !== prev.updateOffer ||
          next.dismissedUpdateVersion !== prev.dismissedUpdateVersion;
        const statusReplaced = next.updateStatus !== prev.updateStatus;
        if (!others && !statusReplaced) return;
        const progressOnly =
          !others && next.updateStatus.state === 'downloading' && prev.updateStatus.state === 'downloading';
        send(progressOnly);
      }),
    );
    send(false);
  } else if (role === 'settings' || role === 'notifications') {
    let last = -1;
    const event = role === 'settings' ? 'app-update-settings' : 'app-update-notifications';
    const subscribed = listen(event, (e) => {
      void applyUpdateSnapshot(e.payload).catch(reportFailure);
    });
    addListen(subscribed);
    const applyUpdateSnapshot = async (snap: UpdateSnapshot) => {
      if (!(snap.revision > last)) return;
      last = snap.revision;
      const next = {
        updateChannel: snap.updateChannel,
        updateStatus: snap.updateStatus,
        updateOffer: snap.updateOffer,
        dismissedUpdateVersion: snap.dismissedUpdateVersion,
      };
      // A card that appears changes the window as much as one that goes or changes.
      if (role === 'notifications' && (isUpdateNotificationShown(st()) || isUpdateNotificationShown({ ...st(), ...next }))) {
        await stageNotificationUpdate();
        if (last !== snap.revision) return;
      }
      shellStore.setState(next);
    };
    subscribed.then(() => emitTo('bar', 'app-update-snapshot', null)).catch(reportFailure);
  }
  return () => {
    for (const remove of removers.splice(0)) remove();
  };
}
