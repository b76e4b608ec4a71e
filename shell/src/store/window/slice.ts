// State of this window alone: the settings page, file drags, notices, the text version.
import type { ShellState, SliceCreator } from '../types';

export interface WindowState {
  settingsGroup: string;
  settingsStoreEntry: { kind: string; id: string } | null;
  settingsOpen: boolean;
  /** The autohide state last sent to the back end; an autohiding bar rests pushed past its edge when false. */
  barRevealed: boolean;
  dropActive: boolean;
  fileDrag: boolean;
  notice: string | null;
  themeImportPath: string | null;
  localeVersion: number;
  /** Counts the looks the back end sent, also a rewrite of the active theme's file under the same name. */
  themeVersion: number;
  legalRequired: boolean;
}

export interface WindowActions {
  setSettingsOpen(v: boolean): void;
  setBarRevealed(v: boolean): void;
  setDropActive(v: boolean): void;
  setFileDrag(v: boolean): void;
  setThemeImportPath(v: string | null): void;
  setLegalRequired(v: boolean): void;
  setSettingsGroup(group: string): void;
  openStoreEntry(kind: string, id: string): void;
  flashNotice(key: string, ttlMs?: number): void;
  bumpLocaleVersion(): void;
  bumpThemeVersion(): void;
}

export const initialWindow = (): WindowState => ({
  settingsGroup: 'bar',
  settingsStoreEntry: null,
  settingsOpen: false,
  barRevealed: true,
  dropActive: false,
  fileDrag: false,
  notice: null,
  themeImportPath: null,
  localeVersion: 0,
  themeVersion: 0,
  legalRequired: false,
});

let noticeTimer: ReturnType<typeof setTimeout> | null = null;

export const createWindowSlice: SliceCreator<WindowState & WindowActions> = (set, get) => ({
  ...initialWindow(),
  setSettingsOpen: (settingsOpen) => set({ settingsOpen }),
  setBarRevealed: (barRevealed) => set({ barRevealed }),
  setDropActive: (dropActive) => set({ dropActive }),
  setFileDrag: (fileDrag) => set({ fileDrag }),
  setThemeImportPath: (themeImportPath) => set({ themeImportPath }),
  setLegalRequired: (legalRequired) => set({ legalRequired }),
  setSettingsGroup: (settingsGroup) => set({ settingsGroup, settingsStoreEntry: null }),
  openStoreEntry: (kind, id) =>
    set({ settingsGroup: kind === 'plugin' ? 'plugins/store' : 'design/themes', settingsStoreEntry: { kind, id } }),
  flashNotice: (key, ttlMs = 3_000) => {
    if (noticeTimer !== null) clearTimeout(noticeTimer);
    set({ notice: key });
    noticeTimer = setTimeout(() => {
      noticeTimer = null;
      if (get().notice === key) set({ notice: null });
    }, ttlMs);
  },
  bumpLocaleVersion: () => set({ localeVersion: get().localeVersion + 1 }),
  bumpThemeVersion: () => set({ themeVersion: get().themeVersion + 1 }),
});

export const windowSelectors = {
  notice: (s: ShellState) => s.notice,
  settingsOpen: (s: ShellState) => s.settingsOpen,
};
