import { lazy, StrictMode, Suspense, useEffect, type ComponentType } from 'react';
import { useShellStore, shellStore } from '../store';
import type { WindowRole } from '../ipc/contract';
import { BarView } from './BarView';
import { OverlayView } from './OverlayView';
import { NoticeToast, NotificationsView, PopupStack } from './NotificationsView';
import { useRootFrame } from './rootFrame';

// Only the settings window (and the preview's inline settings) loads the settings module.
const SettingsPanel = lazy(() => import('../settings/SettingsPanel'));

function Preview() {
  const settingsOpen = useShellStore((s) => s.settingsOpen);
  useEffect(() => {
    const open = (e: Event) => {
      const group = (e as CustomEvent<{ group?: string }>).detail?.group;
      if (group !== undefined) shellStore.getState().setSettingsGroup(group);
      shellStore.getState().setSettingsOpen(true);
    };
    const close = () => shellStore.getState().setSettingsOpen(false);
    window.addEventListener('plivor-preview-settings', open);
    window.addEventListener('plivor-preview-settings-close', close);
    return () => {
      window.removeEventListener('plivor-preview-settings', open);
      window.removeEventListener('plivor-preview-settings-close', close);
    };
  }, []);
  return (
    <div className="pv-preview">
      <BarView />
      <PopupStack />
      {settingsOpen ? <SettingsPanel preview /> : null}
      <NoticeToast />
    </div>
  );
}

export type SettingsPanelView = ComponentType<{ onMounted?: () => void; preview?: boolean }>;

function RoleView({ role, onMounted, settingsPanel }: { role: WindowRole; onMounted: () => void; settingsPanel?: SettingsPanelView }) {
  switch (role) {
    case 'bar':
      return <BarView onMounted={onMounted} />;
    case 'overlay':
      return <OverlayView onListenersReady={onMounted} />;
    case 'settings': {
      // Loaded before the first render when the boot could: a suspended first render would hold
      // the reveal back for React's fallback throttle (300 ms, longer on a hidden page's timers).
      const Panel = settingsPanel ?? SettingsPanel;
      return <Panel onMounted={onMounted} />;
    }
    case 'notifications':
      return <NotificationsView onMounted={onMounted} />;
    default:
      return <Preview />;
  }
}

export function Root({
  role,
  onMounted,
  settingsPanel,
}: {
  role: WindowRole;
  onMounted: () => void;
  settingsPanel?: SettingsPanelView;
}) {
  const { key, mounted } = useRootFrame(role, onMounted);
  return (
    <StrictMode>
      <Suspense fallback={null}>
        <RoleView key={key} role={role} onMounted={mounted} settingsPanel={settingsPanel} />
      </Suspense>
    </StrictMode>
  );
}
