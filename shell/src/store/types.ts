// The whole store's type, made of the per-domain slices; each slice's creator sees all of it.
import type { StateCreator } from 'zustand';
import type { ConfigActions, ConfigState } from './config/slice';
import type { FlyoutActions, FlyoutState } from './flyout/slice';
import type { PluginsActions, PluginsState } from './plugins/slice';
import type { PopupsActions, PopupsState } from './popups/slice';
import type { RuntimeActions, RuntimeState } from './runtime/slice';
import type { UpdatesActions, UpdatesState } from './updates/slice';
import type { WindowActions, WindowState } from './window/slice';

export type ShellState = ConfigState & FlyoutState & PopupsState & PluginsState & RuntimeState & UpdatesState & WindowState;
export type ShellActions = ConfigActions &
  FlyoutActions &
  PopupsActions &
  PluginsActions &
  RuntimeActions &
  UpdatesActions &
  WindowActions;
export type ShellStore = ShellState & ShellActions;

export type SliceCreator<T> = StateCreator<ShellStore, [], [], T>;
