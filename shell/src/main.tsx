import { createRoot } from 'react-dom/client';
import './styles.css';
import { defaultTheme, splitThemeDocument } from './theme/defaultTheme';
import { applyThemeTokens } from './theme/applier';
import { detectWindowRole } from './boot/role';
import { bootWindow, installGlobalErrorHandlers } from './boot/boot';
import { probeWebviewFeatures } from './boot/featureProbe';
import { installKitBehaviours } from './plugins/kit';
import { watchOverlayClear } from './views/OverlayView';
import { reportFailure } from './ipc/wrappers';
import { isDesktop } from './ipc/bridge';
import { Root } from './views/Root';

applyThemeTokens(splitThemeDocument(defaultTheme).tokens);
installKitBehaviours();
const role = detectWindowRole();
const rootElement = document.getElementById('root');
if (!rootElement) throw new Error('missing #root element in index.html');

let resolveMounted: () => void = () => {};
const mounted = new Promise<void>((resolve) => {
  resolveMounted = resolve;
});
createRoot(rootElement).render(<Root role={role} onMounted={() => resolveMounted()} />);
if (role === 'overlay') watchOverlayClear(rootElement);

if (isDesktop()) {
  installGlobalErrorHandlers();
  probeWebviewFeatures();
  bootWindow(role, mounted).catch(reportFailure);
}
