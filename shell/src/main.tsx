import { createRoot } from 'react-dom/client';
import './styles.css';
import { defaultTheme, splitThemeDocument } from './theme/defaultTheme';
import { applyThemeTokens, setWindowPalette } from './theme/applier';
import { coherentPalette } from './theme/windowPalette';
import { detectWindowRole } from './boot/role';
import { bootWindow, firstDraw, installGlobalErrorHandlers } from './boot/boot';
import { probeWebviewFeatures } from './boot/featureProbe';
import { bindKitEvents } from './plugins/kit';
import './plugins/kitCopy';
import { watchOverlayClear } from './views/OverlayView';
import { reportFailure } from './ipc/wrappers';
import { handPreviewBackend } from './ipc';
import { startPreviewTerms } from './preview/legal';
import { Root, type SettingsPanelView } from './views/Root';

// The role comes first: it claims the host's bridge before anything else can run.
const role = detectWindowRole();
// Without the host the page is the browser preview; only then is its back end loaded.
if (role === 'browser') {
  handPreviewBackend(() => import('./preview/fixture').then((m) => m.fixtureBackend));
  startPreviewTerms(window.location.hash);
}
// Flyouts and notifications are drawn on the theme's surfaces, the bar on the theme's own colour.
if (role === 'overlay' || role === 'notifications') setWindowPalette(coherentPalette);
applyThemeTokens(splitThemeDocument(defaultTheme).tokens);
// The kit's behaviours are registered by the module's import; bound once, before the first render.
bindKitEvents(document);
const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('missing #root element in index.html');

let resolveMounted: () => void = () => {};
let drawn: Promise<void> | null = null;
const mounted = new Promise<void>((resolve) => {
  resolveMounted = resolve;
});
if (role !== 'browser') {
  installGlobalErrorHandlers();
  // The check builds and clicks scratch markup, a modal dialog among it, which takes the focus. The
  // bar's first tile does not wait for it, and nothing in the bar has the focus yet once it is up;
  // the other windows focus their first control as they boot, so they check before.
  const late = role === 'bar';
  if (!late) probeWebviewFeatures();
  let stateApplied: () => void = () => {};
  const applied = new Promise<void>((resolve) => {
    stateApplied = resolve;
  });
  const booted = bootWindow(role, mounted, stateApplied).catch(reportFailure);
  if (late) void booted.finally(() => probeWebviewFeatures());
  drawn = firstDraw(role, applied, booted);
}
const render = (settingsPanel?: SettingsPanelView) =>
  createRoot(rootElement).render(<Root role={role} onMounted={() => resolveMounted()} settingsPanel={settingsPanel} />);
// The settings window's view is its own module, loaded for the settings window alone.
if (role === 'settings') {
  import('./settings/SettingsPanel').then(
    (panel) => render(panel.default),
    (e) => {
      reportFailure(e);
      render();
    },
  );
} else if (drawn) {
  void drawn.then(() => render());
} else {
  render();
}
if (role === 'overlay') watchOverlayClear(rootElement);
