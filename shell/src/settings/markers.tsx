// Update markers: the bell of an entry that has an update, and the one of a navigation entry.
import { Bell } from 'lucide-react';
import { useShellStore } from '../store';
import { translate as t } from '../locale/locale';
import { updateCount } from './routes';

export function UpdateMarker({ label }: { label?: string }) {
  const text = label ?? t('settings.update.badge');
  return (
    <span className="settings-update-marker" role="img" aria-label={text} title={text}>
      <Bell size={10} aria-hidden="true" />
    </span>
  );
}

export function RouteUpdateMarker({ route }: { route: string }) {
  const count = useShellStore((s) => updateCount(route, s));
  if (count <= 0) return null;
  return <UpdateMarker label={route.startsWith('system') ? t('settings.update.badge') : t('settings.store.badge').replace('{count}', String(count))} />;
}
