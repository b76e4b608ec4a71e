// How the back end's configuration events change the store: pure reducers from the state and
// the event's payload to the fields that change. Events with effects outside the store (texts,
// tokens, the tile registry, commands) are handled in subscriptions.ts.
import type { Events } from '../ipc/contract';
import { configReducers } from './config/slice';
import type { ShellState } from './types';

type Reducer<E extends keyof Events> = (state: ShellState, payload: Events[E]) => Partial<ShellState>;

export type StoreEventName =
  | 'layout-changed'
  | 'z-order-changed'
  | 'legal-changed'
  | 'effects-changed'
  | 'appearance-changed'
  | 'popups-changed'
  | 'settings-window-changed'
  | 'plugins-hidden-changed'
  | 'plugins-deactivated-changed'
  | 'plugin-order-changed'
  | 'plugin-status';

export const storeEventReducers: { [E in StoreEventName]: Reducer<E> } = {
  'layout-changed': (s, p) => configReducers.layout(s, p.layout),
  'z-order-changed': (_s, p) => ({ zOrder: p.zOrder }),
  'legal-changed': (_s, p) => ({ legalRequired: !!p.required }),
  'effects-changed': (s, p) => configReducers.effects(s, p.effects),
  'appearance-changed': (_s, p) => ({ appearance: p.appearance }),
  'popups-changed': (s, p) => configReducers.popups(s, p.popups),
  'settings-window-changed': (_s, p) => ({ settingsWindow: p.settingsWindow }),
  'plugins-hidden-changed': (_s, p) => ({ pluginsHidden: p.disabled }),
  'plugins-deactivated-changed': (_s, p) => ({ pluginsDeactivated: p.deactivated }),
  'plugin-order-changed': (_s, p) => ({ pluginOrder: p.order }),
  'plugin-status': (s, p) => ({
    pluginStatus: { ...s.pluginStatus, [p.pluginId]: { status: p.status, error: p.error ?? null } },
  }),
};
