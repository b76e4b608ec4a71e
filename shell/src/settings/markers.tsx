// The update marker of a navigation entry.
import { Bell } from 'lucide-react';
import { useShellStore } from '../store';
import { translate as t } from '../locale/locale';
import { updateCount } from './routes';

export function UpdateMarker({ route }: { route: string }) {
  const count = useShellStore((s) => updateCount(route, s));
  if (count <= 0) return null;
  const label = route.startsWith('system') ? t('settings.update.badge') : t('settings.store.badge').replace('{count}', String(count));
  return (
    <span className="settings-update-marker" role="img" aria-label={label} title={label}>
      <Bell size={10} aria-hidden="true" />
    </span>
  );
}

