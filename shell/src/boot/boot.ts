// The boot of the windows that index.html starts: the common steps (surfaceBoot.ts) with what the
// bar, the overlay and the notifications window add to them.
import { reportFailure } from '../ipc/wrappers';
import { setCaptureReporter } from '../capture/captureHooks';
import type { WindowRole } from '../ipc/contract';
import { installBarInteractions, type OverlayPointerListeners } from '../views/barInteractions';
import { installContextMenu } from '../views/contextMenu';
import { startManagedPopupSync } from '../views/popupSync';
import { loadKitComponents, prepareKitStylesheet } from '../kit';
import { startInputShapeReports } from './inputShape';
import { BAR_SETTLE_MS, barViewSettled, startBarGeometryReporter } from './barGeometry';
import { startBarReveal } from './barReveal';
import { bootSurface, type BootSteps } from './surfaceBoot';

export { firstDraw, installFileDrop, installGlobalErrorHandlers, type BootSteps } from './surfaceBoot';

/** The bar's geometry report: started at boot, sent again after a surface context change (a move
 * between two equal monitors changes nothing the page measures, and must not leave it concealed). */
export const geometryReporter = {
  resend: () => {},
  start: () => {
    const geometry = startBarGeometryReporter();
    const shape = startInputShapeReports();
    geometryReporter.resend = geometry.resend;
    // Both reports pause while a capture holds the page.
    setCaptureReporter({
      async settle() {
        // One deadline for the report's answer and the resize both.
        const started = performance.now();
        await geometry.flush();
        await barViewSettled(Math.max(0, BAR_SETTLE_MS - (performance.now() - started)));
      },
      suspend() {
        geometry.suspend();
        shape.suspend();
      },
      resume() {
        geometry.resume();
        shape.resume();
      },
    });
  },
};

const overlayPointerListeners: OverlayPointerListeners = new Set();

// The component library is read once the window's first view is up; a root that needs it
// sooner has it read then.
const readKitComponents = () => void loadKitComponents().catch(reportFailure);

/** What each of these windows adds to the common boot. */
export function windowSteps(role: WindowRole): BootSteps {
  if (role === 'bar') {
    return {
      ready: readKitComponents,
      // The bar's tiles are plugin markup: the kit sheet is parsed while the requests travel.
      prepare: () => prepareKitStylesheet(),
      startGeometry: () => geometryReporter.start(),
      resendGeometry: () => geometryReporter.resend(),
      // The autohide state follows the snapshot's layout from here on.
      afterSnapshot: () => startBarReveal(),
      overlayPointer: (payload) => {
        for (const listener of overlayPointerListeners) listener(payload);
      },
      interactions: () => installBarInteractions(overlayPointerListeners),
    };
  }
  if (role === 'overlay') return { interactions: () => installContextMenu(), ready: readKitComponents };
  if (role === 'notifications') {
    return { afterSnapshot: () => void startManagedPopupSync().catch(reportFailure), ready: readKitComponents };
  }
  return {};
}

export function bootWindow(role: WindowRole, mounted: Promise<void>, stateApplied: () => void = () => {}): Promise<void> {
  return bootSurface(role, mounted, stateApplied, windowSteps(role));
}
