// The page of a route.
import { detailPluginId, pageEntry } from './routes';
import type { PluginListModel } from './plugins';
import { LayoutPage } from './pages/LayoutPages';
import { AppearancePage } from './pages/AppearancePage';
import { ThemesPage } from './pages/ThemesPage';
import { ColorsPage } from './pages/ColorsPage';
import { StorePage } from './pages/StorePage';
import { ShortcutsPage } from './pages/ShortcutsPage';
import { PluginDetailPage, PluginsPage } from './pages/PluginPages';
import { SystemPage } from './pages/SystemPages';

export function PageContent({ route, plugins }: { route: string; plugins: PluginListModel }) {
  const entry = pageEntry(route);
  if (entry?.kind) return <StorePage kind={entry.kind} />;
  const detail = detailPluginId(route);
  if (detail !== null) return <PluginDetailPage id={detail} model={plugins} />;
  switch (route) {
    case 'bar/behavior': return <LayoutPage page="behavior" />;
    case 'bar/themes': return <ThemesPage />;
    case 'bar/colors': return <ColorsPage />;
    case 'bar/appearance': return <AppearancePage />;
    case 'shortcuts': return <ShortcutsPage />;
    case 'plugins': return <PluginsPage model={plugins} />;
    case 'system/general': return <SystemPage page="general" />;
    case 'system/audio': return <SystemPage page="audio" />;
    case 'system/advanced': return <SystemPage page="advanced" />;
    case 'system/about': return <SystemPage page="about" />;
    case 'system/legal': return <SystemPage page="legal" />;
    default: return <LayoutPage page="layout" />;
  }
}
