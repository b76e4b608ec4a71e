// The application update state (owned by the bar, mirrored elsewhere) and the store's updates.
import type { StoreEntry, UpdateChannel, UpdateOffer, UpdateStatus } from '../../ipc/payloads';
import type { ShellState, SliceCreator } from '../types';

export interface UpdatesState {
  updateStatus: UpdateStatus;
  updateChannel: UpdateChannel | null;
  updateOffer: UpdateOffer | null;
  dismissedUpdateVersion: string | null;
  communityUpdates: StoreEntry[];
}

export interface UpdatesActions {
  setUpdateStatus(v: UpdateStatus): void;
  setCommunityUpdates(v: StoreEntry[]): void;
}

export const initialUpdates = (): UpdatesState => ({
  updateStatus: { state: 'idle' },
  updateChannel: null,
  updateOffer: null,
  dismissedUpdateVersion: null,
  communityUpdates: [],
});

export const createUpdatesSlice: SliceCreator<UpdatesState & UpdatesActions> = (set) => ({
  ...initialUpdates(),
  setUpdateStatus: (updateStatus) => set({ updateStatus }),
  setCommunityUpdates: (communityUpdates) => set({ communityUpdates }),
});

export const updatesSelectors = {
  communityCount: (s: ShellState) => s.communityUpdates.length,
};
