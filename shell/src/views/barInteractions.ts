// What the bar window listens to beyond its view: tooltips, the right click, the overlay's
// pointer reports, the flyout deliveries it sees, the host's pointer samples and the open
// flyout's tile as it moves.
import { listen, listenGroup } from '../ipc/events';
import { pointerTracker } from '../boot/pointerTracker';
import { installContextMenu } from './contextMenu';
import { bindListeners } from './domListeners';
import { barTooltips, installTooltipTracker } from './tooltipTracker';
import { shellStore } from '../store';
import { tileFlyouts } from './tileFlyout';
import { startFlyoutFollow } from './flyoutFollow';

export type OverlayPointerListeners = Set<(payload: unknown) => void>;

/** `overlayPointer` is the set the boot hands each overlay pointer report to. */
export function installBarInteractions(overlayPointer: OverlayPointerListeners): () => void {
  const stopTooltips = installTooltipTracker();
  const stopMenu = installContextMenu();
  const onOverlayPointer = (payload: unknown) => tileFlyouts.overlayPointer(payload === true);
  overlayPointer.add(onOverlayPointer);
  const stopSamples = pointerTracker.subscribe((position) => {
    if (position === null) {
      barTooltips.close();
      tileFlyouts.pointerSample(null);
      return;
    }
    const hit = typeof document.elementFromPoint === 'function' ? document.elementFromPoint(position[0], position[1]) : null;
    tileFlyouts.pointerSample(hit);
  });
  // Tiles are tracked at the document: moves inside plugin content do not always raise
  // boundary events.
  const track = (e: PointerEvent) => tileFlyouts.track(e.composedPath());
  const out = (e: PointerEvent) => {
    if (e.relatedTarget === null) tileFlyouts.track([]);
  };
  const unbind = bindListeners([
    [document, 'pointerover', track],
    [document, 'pointermove', track, { passive: true }],
    [document, 'pointerout', out],
  ]);
  const stopEvents = listenGroup([listen('surface-flyout', (e) => tileFlyouts.flyoutDelivered(e.payload))]);
  const follow = startFlyoutFollow();
  // A drag along the bar closes any flyout: the tile it belongs to is moving.
  const stopDrags = shellStore.subscribe((state, previous) => {
    if (state.reordering && !previous.reordering) tileFlyouts.dragStarted(previous.openFlyout);
  });
  return () => {
    stopTooltips();
    stopMenu();
    overlayPointer.delete(onOverlayPointer);
    stopSamples();
    stopEvents();
    stopDrags();
    follow.stop();
    unbind();
    tileFlyouts.reset();
  };
}
