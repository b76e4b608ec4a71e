import { useEffect } from 'react';
import { useShellStore } from '../store';
import { invokeSerial, reportFailure } from '../ipc/wrappers';

/** Overlay flyout, menu and tooltip host; the full views arrive with the surfaces. */
export function OverlayView({ onListenersReady }: { onListenersReady: () => void }) {
  const openFlyout = useShellStore((s) => s.openFlyout);
  useEffect(() => {
    onListenersReady();
  }, [onListenersReady]);
  return openFlyout ? <div className="pv-flyout" data-capture="flyout">{openFlyout}</div> : null;
}

/** Tells the back end once the overlay has nothing left to show. */
export function watchOverlayClear(root: HTMLElement): () => void {
  const observer = new MutationObserver(() => {
    if (root.childElementCount === 0) invokeSerial('finalize_overlay_clear').catch(reportFailure);
  });
  observer.observe(root, { childList: true });
  return () => observer.disconnect();
}
