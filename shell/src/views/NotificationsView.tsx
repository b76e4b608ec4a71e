import { useCallback, useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { shellStore, useShellStore, type PopupItem } from '../store';
import { translate } from '../locale/locale';
import { listen, listenGroup } from '../ipc/events';
import type { Events } from '../ipc/contract';
import { setNotificationMeasure, stageNotificationUpdate } from '../ipc/surface';
import { reportFailure } from '../ipc/wrappers';
import { notificationMeasure } from './overlayMeasures';
import { PopupCard, type PopupEnd } from './PopupCard';
import { reportPopup } from './popupSync';
import { UpdateCard } from './UpdateCard';
import { isUpdateNotificationShown } from '../updates/appUpdates';
import { startPaintedReporter } from '../boot/paintedShape';
import { useAppVersion } from '../settings/window';

/** What the notifications window draws: its popup cards and the notice card. */
export const NOTIFICATION_PARTS = '.pv-popup, .pv-notice';

/**
 * The stack of plugin popups, with the application update card first while an update is offered.
 * It follows the queue only once the window is concealed (the next measure shows it again), and a
 * popup the user or its timer ended is reported before it leaves. The update state arrives
 * already staged (appUpdates), so the card follows it at once.
 */
export function PopupStack({ onCommitted }: { onCommitted?: () => void } = {}) {
  const managed = useShellStore((s) => s.popupQueue.visible);
  const position = useShellStore((s) => s.popups.position);
  const dismissPopup = useShellStore((s) => s.dismissPopup);
  const update = useShellStore(isUpdateNotificationShown);
  const offer = useShellStore((s) => s.updateOffer);
  const status = useShellStore((s) => s.updateStatus);
  const dismissed = useShellStore((s) => s.dismissedUpdateVersion);
  const channel = useShellStore((s) => s.updateChannel);
  const [shown, setShown] = useState(managed);
  // A closing that already concealed the window is not staged twice.
  const staged = useRef(false);
  useEffect(() => {
    if (shown === managed) return;
    if (staged.current) {
      staged.current = false;
      setShown(managed);
      return;
    }
    let current = true;
    void stageNotificationUpdate()
      .catch(reportFailure)
      .finally(() => current && setShown(managed));
    return () => {
      current = false;
    };
  }, [managed, shown]);
  // Whatever is drawn now must be measured, even at the same size: a staged window stays
  // concealed until its next measure. A change of the update state was staged before it was
  // applied (appUpdates), whether or not it changes the card. A new corner is measured too: the
  // window is placed at it with the measure, so the cards already shown move there.
  const committed = useRef(onCommitted);
  committed.current = onCommitted;
  useLayoutEffect(() => committed.current?.(), [shown, update, offer, status, dismissed, channel, position]);
  const end = (popup: PopupItem, how: PopupEnd) =>
    void stageNotificationUpdate()
      .catch(reportFailure)
      .then(() => (popup.instanceId === undefined ? undefined : reportPopup(popup.instanceId, how)))
      .finally(() => {
        const before = shellStore.getState().popupQueue.visible;
        dismissPopup(popup.id);
        staged.current = shellStore.getState().popupQueue.visible !== before;
      });
  return (
    <div className={`pv-popups ${position.startsWith('top') ? 'pv-top' : 'pv-bottom'}`}>
      {update ? <UpdateCard /> : null}
      {shown.map((p) => (
        <PopupCard key={p.id} popup={p} onEnd={end} />
      ))}
    </div>
  );
}

export function NoticeToast() {
  const notice = useShellStore((s) => s.notice);
  const version = useAppVersion();
  if (!notice) return null;
  // A notice that names the running version (the one an update installed) waits for it.
  const text = translate(notice);
  if (text.includes('{version}') && version === null) return null;
  return <div className="pv-notice" role="status">{text.replace('{version}', version ?? '')}</div>;
}

type Placement = Events['notification-placement'];

const placed = (p: { x: number | null; y: number | null } | null | undefined): CSSProperties => ({
  position: 'absolute',
  left: p?.x ?? 0,
  top: p?.y ?? 0,
});

/** Reports the size of its popup stack and notice card, and draws each where the back end put it. */
export function NotificationsView({ onMounted }: { onMounted: () => void }) {
  const [placement, setPlacement] = useState<Placement | null>(null);
  const popups = useRef<HTMLDivElement>(null);
  const notice = useRef<HTMLDivElement>(null);
  const remeasure = useRef<() => void>(() => {});
  useEffect(() => {
    let frame = 0;
    const stop = listenGroup([
      listen('notification-placement', (e) => {
        setPlacement(e.payload);
        // Once drawn where they were put, the visible popups count as shown.
        cancelAnimationFrame(frame);
        frame = requestAnimationFrame(() => {
          for (const el of popups.current?.querySelectorAll<HTMLElement>('.pv-popup[data-popup-instance]') ?? []) {
            const id = Number(el.dataset.popupInstance);
            if (Number.isSafeInteger(id)) void reportPopup(id, 'shown');
          }
        });
      }),
    ]);
    onMounted();
    return () => {
      cancelAnimationFrame(frame);
      stop();
    };
  }, [onMounted]);
  useLayoutEffect(() => {
    let last = '';
    // A part is shown while it holds a popup or the notice card.
    const size = (el: HTMLElement | null, shown: string) => {
      if (!el || !el.querySelector(shown)) return null;
      const r = el.getBoundingClientRect();
      return { width: r.width, height: r.height };
    };
    const send = (force = false) => {
      const measure = notificationMeasure(size(popups.current, '.pv-popup'), size(notice.current, '.pv-notice'));
      const text = JSON.stringify(measure);
      if (text === last && !force) return;
      last = text;
      setNotificationMeasure(measure).catch(reportFailure);
    };
    remeasure.current = () => send(true);
    send();
    const stopPainted = startPaintedReporter(NOTIFICATION_PARTS);
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(() => send()) : null;
    const mutations = new MutationObserver(() => send());
    for (const el of [popups.current, notice.current]) {
      if (!el) continue;
      observer?.observe(el);
      mutations.observe(el, { childList: true, subtree: true });
    }
    return () => {
      remeasure.current = () => {};
      stopPainted();
      observer?.disconnect();
      mutations.disconnect();
    };
  }, []);
  const committed = useCallback(() => remeasure.current(), []);
  return (
    <div className="pv-notifications">
      <div ref={popups} style={placed(placement?.popup)}>
        <PopupStack onCommitted={committed} />
      </div>
      <div ref={notice} style={placed(placement?.notice)}>
        <NoticeToast />
      </div>
    </div>
  );
}
