import { hasLayout, invokeCommand, logSkippedMeasure } from './wrappers';
import { backend } from './index';
import type { ArgsOf } from './contract';
import type { NotificationMeasure, StoreEntry, StoreOverview } from './payloads';

export async function setBarRevealed(revealed: boolean, durationMs: number, visibleHeight: number): Promise<void> {
  await invokeCommand('set_bar_revealed', {
    revealed,
    durationMs: Math.max(0, Math.round(durationMs)),
    visibleHeight: Math.max(1, Math.ceil(visibleHeight)),
  });
}

export async function openSettings(group = 'bar'): Promise<void> {
  await invokeCommand('open_settings', { group });
}

export async function toggleSettings(): Promise<void> {
  await invokeCommand('toggle_settings');
}

export async function closeSettings(): Promise<void> {
  await invokeCommand('close_settings');
}

export async function closeSurface(): Promise<void> {
  await invokeCommand('close_surface');
}

export async function showNotice(key: string, ttlMs = 3_000): Promise<void> {
  await invokeCommand('show_notice', { key, ttlMs });
}

export async function setNotificationMeasure(measure: NotificationMeasure): Promise<void> {
  const unlaid = (m: NotificationMeasure['popup']) => m !== undefined && m !== null && !hasLayout(m);
  if (unlaid(measure.popup) || unlaid(measure.notice)) {
    logSkippedMeasure('notification', 0);
    return;
  }
  await invokeCommand('set_notification_measure', { measure });
}

export async function stageNotificationUpdate(): Promise<void> {
  await invokeCommand('stage_notification_update');
}

export async function surfaceReady(devicePixelRatio: number): Promise<void> {
  await invokeCommand('surface_ready', { devicePixelRatio });
}

let storeSequence = 0;
const communityListeners = new Set<(updates: StoreEntry[]) => void>();

/** Hears the community entries that have an update, from the newest store answer. */
export function onCommunityUpdates(listener: (updates: StoreEntry[]) => void): () => void {
  communityListeners.add(listener);
  return () => communityListeners.delete(listener);
}

type StoreCommand = 'store_overview' | 'store_refresh' | 'store_install_plugin' | 'store_install_theme';

async function storeCall<K extends StoreCommand>(command: K, args: ArgsOf<K>): Promise<StoreOverview> {
  const mine = ++storeSequence;
  const answer: StoreOverview = await backend().invoke(command, args);
  // Only the newest call may replace the badge's list.
  if (mine === storeSequence) {
    const updates = (answer?.entries ?? []).filter((e) => e.update !== null && e.update !== undefined);
    for (const listener of [...communityListeners]) listener(updates);
  }
  return answer;
}

export const storeOverview = () => storeCall('store_overview', {});
export const storeRefresh = () => storeCall('store_refresh', {});
export const storeInstallPlugin = (id: string, expectedVersion: string, confirmModified: boolean) =>
  storeCall('store_install_plugin', { id, expectedVersion, confirmModified });
export const storeInstallTheme = (name: string, expectedVersion: string) =>
  storeCall('store_install_theme', { name, expectedVersion });
export const storeDetail = (kind: string, id: string) => invokeCommand('store_detail', { kind, id });
