import type { DragDropEvent, SurfaceContext } from '../ipc/payloads';
import { listen, listenGroup, onDragDrop, type PendingListen } from '../ipc/events';
import { errorText, invokeCommand, reportFailure, uiLog } from '../ipc/wrappers';
import { showNotice, storeOverview, surfaceReady } from '../ipc/surface';
import { shellStore } from '../store';
import { requestSnapshot } from '../store/subscriptions';
import { installCaptureHooks, setCaptureReporter } from '../capture/captureHooks';
import { initAppUpdates, syncAppUpdateState } from '../updates/appUpdates';
import { pointerTracker } from './pointerTracker';
import { startInputShapeReports } from './inputShape';
import { BAR_SETTLE_MS, barViewSettled, startBarGeometryReporter } from './barGeometry';
import { startBarReveal } from './barReveal';
import type { WindowRole } from '../ipc/contract';
import { installBarInteractions, type OverlayPointerListeners } from '../views/barInteractions';
import { installContextMenu } from '../views/contextMenu';
import { startManagedPopupSync } from '../views/popupSync';
import { prepareKitStylesheet } from '../kit';

const FOCUSABLE = "input, select, textarea, button, iframe, a[href], [tabindex], [contenteditable], [role='combobox']";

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

// Raised when a resize callback changed a size it observes: the rest is delivered in the next
// frame, so it is a notice about pacing, not a fault (WebKit and Chromium word it alike).
const RESIZE_LOOP_NOTICE = /^ResizeObserver loop (completed with undelivered notifications|limit exceeded)/;

export function installGlobalErrorHandlers(): void {
  window.addEventListener('error', (event) => {
    const fields = { source: event.filename, line: event.lineno };
    if (!event.error && RESIZE_LOOP_NOTICE.test(String(event.message))) uiLog('debug', event.message, { fields });
    else uiLog('error', errorText(event.error ?? event.message), { fields });
  });
  window.addEventListener('unhandledrejection', (event) => {
    uiLog('error', errorText(event.reason), { fields: { kind: 'unhandledrejection' } });
  });
}

function applySurfaceContext(context: SurfaceContext, role: WindowRole, settingsEventSeen: boolean): void {
  if (role === 'bar' && !settingsEventSeen) shellStore.getState().setSettingsOpen(!!context.settingsOpen);
  const root = document.documentElement;
  root.setAttribute('data-pv-surface', context.role);
  root.style.setProperty('--pv-work-area-width', `${context.workAreaWidth}px`);
  root.style.setProperty('--pv-work-area-height', `${context.workAreaHeight}px`);
}

function insideShortcutZone(x: number, y: number): boolean {
  const zone = document.querySelector('[data-shortcut-zone]');
  if (!zone) return false;
  const r = zone.getBoundingClientRect();
  return x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;
}

export function installFileDrop(role: WindowRole): void {
  const st = () => shellStore.getState();
  const reset = () => {
    st().setFileDrag(false);
    st().setDropActive(false);
    pointerTracker.feed(null);
  };
  const onEvent = async (event: DragDropEvent) => {
    const ratio = window.devicePixelRatio || 1;
    const x = (event.position?.x ?? NaN) / ratio;
    const y = (event.position?.y ?? NaN) / ratio;
    if (event.type === 'enter' || event.type === 'over') {
      pointerTracker.feed([x, y]);
      st().setFileDrag(true);
      st().setDropActive(insideShortcutZone(x, y));
      return;
    }
    reset();
    if (event.type !== 'drop') return;
    const paths = event.paths ?? [];
    if (role === 'settings') {
      const theme = paths.find((p) => p.toLowerCase().endsWith('.json'));
      if (theme !== undefined) {
        st().setThemeImportPath(theme);
        return;
      }
    }
    if (!insideShortcutZone(x, y)) return;
    let failed = false;
    for (const path of paths) {
      try {
        await invokeCommand('pin_shortcut', { path });
      } catch (e) {
        failed = true;
        reportFailure(e);
      }
    }
    if (failed) await showNotice('shortcuts.dropFailed');
  };
  onDragDrop((e) => void onEvent(e).catch(reportFailure)).catch(reportFailure);
  // A drag that leaves without a leave event ends at the next plain pointer move or Escape.
  const endIfIdle = (e: PointerEvent) => {
    if (st().fileDrag && e.buttons === 0) reset();
  };
  window.addEventListener('pointermove', endIfIdle);
  window.addEventListener('pointerup', endIfIdle);
  window.addEventListener('keydown', (e) => {
    if (st().fileDrag && e.key === 'Escape') reset();
  }, true);
  pointerTracker.subscribe((pos) => {
    if (pos === null && st().fileDrag) {
      st().setFileDrag(false);
      st().setDropActive(false);
    }
  });
}

const overlayPointerListeners: OverlayPointerListeners = new Set();

async function refreshCommunityUpdates(): Promise<void> {
  try {
    await storeOverview();
  } catch (e) {
    reportFailure(e);
  }
}

export async function bootWindow(role: WindowRole, mounted: Promise<void>, stateApplied: () => void = () => {}): Promise<void> {
  const st = () => shellStore.getState();
  // When each step ended, in ms since the page started; logged once, at debug, before ready.
  const stages: Record<string, number> = { boot: Math.round(performance.now()) };
  const mark = (stage: string) => {
    stages[stage] = Math.round(performance.now());
  };
  // 1. Surface context. Registrations of one step go out together: each is a round trip to the
  // host, and a start waits for all of them.
  let settingsEventSeen = false;
  const contextListeners = [
    listen('surface-context-changed', () => {
      invokeCommand('get_surface_context').then((context) => {
        applySurfaceContext(context, role, settingsEventSeen);
        if (role === 'bar') geometryReporter.resend();
      }, reportFailure);
    }),
  ];
  if (role === 'bar') {
    contextListeners.push(
      listen('settings-open-changed', (e) => {
        settingsEventSeen = true;
        st().setSettingsOpen(!!e.payload);
      }),
    );
  }
  if (role === 'settings') {
    contextListeners.push(listen('surface-settings', (e) => st().setSettingsGroup(e.payload.group)));
  }
  // The context leaves right behind the registrations, which the host takes first, so a change
  // after its read reaches the listener.
  const context = invokeCommand('get_surface_context');
  context.catch(() => undefined);  // a failed registration is the news
  // The state's registrations and requests leave right behind, so both answers take one round
  // trip; the state is applied after the context, in step 3.
  const state = requestSnapshot(role);
  // The bar's tiles are plugin markup: the kit sheet is parsed while the requests travel.
  if (role === 'bar') prepareKitStylesheet();
  try {
    await Promise.all(contextListeners);
    applySurfaceContext(await context, role, settingsEventSeen);
  } catch (e) {
    // The held events are let go with the state; the failed boot is reported by the caller.
    void state.apply().catch(() => undefined);
    throw e;
  }
  mark('context');
  // 2. Geometry and input regions.
  if (role === 'bar') {
    geometryReporter.start();
  }
  // 3. Subscriptions and the first snapshot.
  if (role !== 'settings') {
    window.addEventListener('focusin', (event) => {
      const target = event.composedPath()[0];
      if (target instanceof Element && (target.matches(FOCUSABLE) || target.closest('[role="menu"]'))) {
        invokeCommand('focus_bar').catch(reportFailure);
      }
    });
  }
  if (role === 'bar') {
    const pair = (p: unknown): [number, number] | null => (Array.isArray(p) ? ([Number(p[0]), Number(p[1])] as [number, number]) : null);
    listenGroup([
      listen('pointer-entered-input-region', (e) => pointerTracker.feed(pair(e.payload))),
      listen('bar-pointer-sample', (e) => pointerTracker.feed(pair(e.payload))),
      listen('pointer-left-input-region', () => pointerTracker.feed(null)),
    ]);
    window.addEventListener('blur', () => pointerTracker.notify(null));
  }
  try {
    await state.apply();
  } finally {
    stateApplied();
  }
  mark('snapshot');
  // The autohide state follows the snapshot's layout from here on.
  if (role === 'bar') startBarReveal();
  if (role === 'notifications') void startManagedPopupSync().catch(reportFailure);
  // 4. Capture and UI-action hooks.
  await installCaptureHooks(role);
  // 5. Update state: failures are reported and the boot goes on.
  try {
    syncAppUpdateState(role);
    if (role === 'bar') await initAppUpdates(true);
  } catch (e) {
    reportFailure(e);
  }
  // 6. Bar flyout events and file drops.
  const later: PendingListen[] = [];
  if (role === 'bar') {
    later.push(
      listen('flyout-pinned', (e) => {
        if (st().openFlyout === e.payload.tileId) st().pinFlyout();
      }),
      listen('flyout-closed', (e) => {
        if (st().openFlyout === e.payload.tileId) st().closeFlyout();
      }),
      listen('overlay-pointer', (e) => {
        for (const listener of overlayPointerListeners) listener(e.payload);
      }),
    );
  }
  if (role === 'bar') installBarInteractions(overlayPointerListeners);
  if (role === 'overlay') installContextMenu();
  if (role === 'bar' || role === 'settings') {
    installFileDrop(role);
    // 7. Community updates: subscribed before the first refresh.
    later.push(listen('store-changed', () => void refreshCommunityUpdates()));
    await Promise.all(later);
    await refreshCommunityUpdates();
  }
  mark('subscribed');
  // 8, 9. Ready once the views are mounted.
  await mounted;
  mark('mounted');
  uiLog('debug', 'window booted', { fields: { role, ...stages } });
  await surfaceReady(window.devicePixelRatio || 1);
}

/** When a window draws its views first: the bar once its state is applied (an empty bar drawn
 * first costs a render, a layout and a resize of its window, all before its first tile), or once
 * its boot failed; every other window at once (null). */
export function firstDraw(role: WindowRole, stateApplied: Promise<void>, booted: Promise<void>): Promise<void> | null {
  if (role !== 'bar') return null;
  return Promise.race([stateApplied, booted]);
}
