// The settings window's page (settings.html): the settings view and the common boot only. The
// other windows' views, the plugin markup kit and the browser preview stay in index.html's
// code, which this window never runs: its page parses and evaluates its own code alone.
import { createRoot } from 'react-dom/client';
import { StrictMode, Suspense } from 'react';
import './styles.css';
import { defaultTheme, splitThemeDocument } from './theme/defaultTheme';
import { applyThemeTokens, setWindowPalette } from './theme/applier';
import { coherentPalette } from './theme/windowPalette';
import { detectWindowRole } from './boot/role';
import { bootSurface, installGlobalErrorHandlers } from './boot/surfaceBoot';
import { probeWebviewFeatures } from './boot/featureProbe';
import { reportFailure } from './ipc/wrappers';
import { useRootFrame } from './views/rootFrame';
import SettingsPanel from './settings/SettingsPanel';

const role = detectWindowRole();
if (role !== 'settings') throw new Error(`settings.html is the settings window's page, not the ${role} window's`);
setWindowPalette(coherentPalette);
applyThemeTokens(splitThemeDocument(defaultTheme).tokens);
const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('missing #root element in settings.html');

let resolveMounted: () => void = () => {};
const mounted = new Promise<void>((resolve) => {
  resolveMounted = resolve;
});
let stateApplied: () => void = () => {};
const applied = new Promise<void>((resolve) => {
  stateApplied = resolve;
});
installGlobalErrorHandlers();
// The window focuses its close button as it boots: the check's modal dialog comes first.
probeWebviewFeatures();
const booted = bootSurface(role, mounted, stateApplied).catch(reportFailure);

function SettingsRoot() {
  const { key, mounted: onMounted } = useRootFrame(role, () => resolveMounted());
  return (
    <StrictMode>
      <Suspense fallback={null}>
        <SettingsPanel key={key} onMounted={onMounted} />
      </Suspense>
    </StrictMode>
  );
}

// The view is drawn once its state is applied (or the boot failed), as it was when its module
// came after the state: drawn before, most of it would be drawn again with the state.
void Promise.race([applied, booted]).then(() => createRoot(rootElement).render(<SettingsRoot />));
