// The settings window's page table, its aliases and how a route string resolves to a page.
import type { ShellState } from '../store';
import { isUpdateOfferVisible } from '../updates/appUpdates';

export type SettingsGroupId = 'bar' | 'shortcuts' | 'plugins' | 'system';
export type StoreKind = 'theme' | 'plugin';

export interface SettingsPage {
  id: string;
  group: SettingsGroupId;
  labelKey: string;
  kind?: StoreKind;
}

export const settingsPages: readonly SettingsPage[] = [
  { id: 'bar/layout', group: 'bar', labelKey: 'settings.page.layout' },
  { id: 'bar/behavior', group: 'bar', labelKey: 'settings.page.behavior' },
  { id: 'bar/themes', group: 'bar', labelKey: 'settings.page.themes' },
  { id: 'bar/colors', group: 'bar', labelKey: 'settings.page.colors' },
  { id: 'bar/appearance', group: 'bar', labelKey: 'settings.page.appearance' },
  { id: 'bar/community', group: 'bar', labelKey: 'settings.themes.communityTitle', kind: 'theme' },
  { id: 'shortcuts', group: 'shortcuts', labelKey: 'settings.group.shortcuts' },
  { id: 'plugins', group: 'plugins', labelKey: 'settings.page.installed' },
  { id: 'plugins/store', group: 'plugins', labelKey: 'settings.store.title', kind: 'plugin' },
  { id: 'system/general', group: 'system', labelKey: 'settings.page.general' },
  { id: 'system/audio', group: 'system', labelKey: 'settings.page.audio' },
  { id: 'system/advanced', group: 'system', labelKey: 'settings.page.advanced' },
  { id: 'system/about', group: 'system', labelKey: 'settings.page.about' },
  { id: 'system/legal', group: 'system', labelKey: 'settings.page.legal' },
];

export const settingsRouteAliases: Readonly<Record<string, string>> = {
  bar: 'bar/layout',
  design: 'bar/themes',
  'design/themes': 'bar/community',
  system: 'system/general',
  'system/updates': 'system/about',
  legal: 'system/legal',
};

export const settingsGroups: readonly { id: SettingsGroupId; labelKey: string }[] = [
  { id: 'bar', labelKey: 'settings.group.bar' },
  { id: 'shortcuts', labelKey: 'settings.group.shortcuts' },
  { id: 'plugins', labelKey: 'settings.group.plugins' },
  { id: 'system', labelKey: 'settings.group.system' },
];

const DETAIL = /^plugins\/detail\/[a-z0-9-]+$/;
export const DEFAULT_ROUTE = 'bar/layout';

export function resolveSettingsRoute(route: string): string {
  const target = Object.hasOwn(settingsRouteAliases, route) ? settingsRouteAliases[route] : route;
  if (settingsPages.some((p) => p.id === target) || DETAIL.test(target)) return target;
  return DEFAULT_ROUTE;
}

export const routeGroup = (route: string) => route.split('/')[0] as SettingsGroupId;
export const pageEntry = (route: string) => settingsPages.find((p) => p.id === route);
export const detailPluginId = (route: string) => (DETAIL.test(route) ? route.slice('plugins/detail/'.length) : null);
export const firstPageOf = (group: SettingsGroupId) => settingsPages.find((p) => p.group === group)!.id;
export const pagesOf = (group: SettingsGroupId) => settingsPages.filter((p) => p.group === group);

/** How many updates the marker of a route counts. */
export function updateCount(route: string, state: ShellState): number {
  if (route === 'system' || route === 'system/about') return isUpdateOfferVisible(state) ? 1 : 0;
  const ofKind = (kind: string) => state.communityUpdates.filter((u) => u.kind === kind);
  if (route === 'bar' || route === 'bar/themes' || route === 'bar/community') return ofKind('theme').length;
  if (route === 'plugins' || route === 'plugins/store') return ofKind('plugin').length;
  const id = detailPluginId(route);
  if (id !== null) return ofKind('plugin').filter((u) => u.id === id).length;
  return 0;
}
