// The managed Python runtime's state and whether its failure was already shown.
import type { RuntimeStatus } from '../../ipc/payloads';
import type { ShellState, SliceCreator } from '../types';

export interface RuntimeState {
  runtimeStatus: RuntimeStatus | null;
  runtimeFailureNoticed: boolean;
}

export interface RuntimeActions {
  setRuntimeStatus(status: RuntimeStatus | null): void;
  markRuntimeFailureNoticed(): void;
}

export const initialRuntime = (): RuntimeState => ({ runtimeStatus: null, runtimeFailureNoticed: false });

export const runtimeReducers = {
  status: (_s: ShellState, runtimeStatus: RuntimeStatus | null): Partial<ShellState> => {
    const state = runtimeStatus?.state;
    return state === 'ready' || state === 'absent' ? { runtimeStatus, runtimeFailureNoticed: false } : { runtimeStatus };
  },
  /** The notice a new status calls for: only the first failure after a good state. */
  notice: (s: ShellState, status: RuntimeStatus): string | null =>
    status.state === 'failed' && !s.runtimeFailureNoticed ? 'settings.system.runtimeFailedNotice' : null,
};

export const createRuntimeSlice: SliceCreator<RuntimeState & RuntimeActions> = (set, get) => ({
  ...initialRuntime(),
  setRuntimeStatus: (status) => set(runtimeReducers.status(get(), status)),
  markRuntimeFailureNoticed: () => set({ runtimeFailureNoticed: true }),
});
