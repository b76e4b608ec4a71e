// The boot every window runs, step by step; what a window's own views add comes in its steps.
import type { DragDropEvent, SurfaceContext } from '../ipc/payloads';
import { listen, listenGroup, onDragDrop, type PendingListen } from '../ipc/events';
import { errorText, invokeCommand, reportFailure, uiLog } from '../ipc/wrappers';
import { showNotice, storeOverview, surfaceReady } from '../ipc/surface';
import { shellStore } from '../store';
import { requestSnapshot } from '../store/subscriptions';
import { installCaptureHooks } from '../capture/captureHooks';
import { initAppUpdates, syncAppUpdateState } from '../updates/appUpdates';
import { pointerTracker } from './pointerTracker';
import type { WindowRole } from '../ipc/contract';

const FOCUSABLE = "input, select, textarea, button, iframe, a[href], [tabindex], [contenteditable], [role='combobox']";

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
  root.toggleAttribute('data-pv-composited', context.composited === true);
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

async function refreshCommunityUpdates(): Promise<void> {
  try {
    await storeOverview();
  } catch (e) {
    reportFailure(e);
  }
}

/** What a window's own views add to the common boot, each at its step. The bar's, the overlay's
 * and the notifications window's come with their views (boot.ts); the settings window has none,
 * so its page loads none of the other windows' code. */
export interface BootSteps {
  /** Bar: before the context's answer, while the first requests travel. */
  prepare?: () => void;
  /** Bar, step 2: the geometry and input-region reports; sent again after a context change. */
  startGeometry?: () => void;
  resendGeometry?: () => void;
  /** Right after the snapshot was applied. */
  afterSnapshot?: () => void;
  /** Bar: an `overlay-pointer` event's payload. */
  overlayPointer?: (payload: unknown) => void;
  /** Step 6, before the file drop. */
  interactions?: () => void;
  /** Once the host knows the window is ready. */
  ready?: () => void;
}

export async function bootSurface(
  role: WindowRole,
  mounted: Promise<void>,
  stateApplied: () => void = () => {},
  steps: BootSteps = {},
): Promise<void> {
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
        steps.resendGeometry?.();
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
  steps.prepare?.();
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
  steps.startGeometry?.();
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
    // A press anywhere on the bar takes the keyboard, as a click on any window does: the window
    // manager never activates the bar, and keys typed after a click on a tile or the free part
    // of a row must not go on to the window that had them. Escape there gives them back. The
    // gear's click decides where the keyboard goes from where it is, so its press leaves it.
    window.addEventListener(
      'pointerdown',
      (event) => {
        if (event.button !== 0 || document.hasFocus()) return;
        if (event.target instanceof Element && event.target.closest('[data-keeps-keyboard]')) return;
        invokeCommand('focus_bar').catch(reportFailure);
      },
      true,
    );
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
  steps.afterSnapshot?.();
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
      listen('overlay-pointer', (e) => steps.overlayPointer?.(e.payload)),
    );
  }
  steps.interactions?.();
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
  steps.ready?.();
}

/** When a window draws its views first: the bar once its state is applied (an empty bar drawn
 * first costs a render, a layout and a resize of its window, all before its first tile), or once
 * its boot failed; every other window at once (null). */
export function firstDraw(role: WindowRole, stateApplied: Promise<void>, booted: Promise<void>): Promise<void> | null {
  if (role !== 'bar') return null;
  return Promise.race([stateApplied, booted]);
}
