import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { shellStore, useShellStore } from '../store';
import { translate } from '../locale/locale';
import { listen, listenGroup } from '../ipc/events';
import type { Events } from '../ipc/contract';
import { setNotificationMeasure, stageNotificationUpdate } from '../ipc/surface';
import { reportFailure } from '../ipc/wrappers';
import { notificationMeasure } from './overlayMeasures';

export function PopupStack() {
  const managed = useShellStore((s) => s.popupQueue.visible);
  const position = useShellStore((s) => s.popups.position);
  const dismissPopup = useShellStore((s) => s.dismissPopup);
  // The window is concealed before what it shows changes; the next measure shows it again. The
  // stack follows the managed popups only once that concealment is done, and a dismissal that
  // already concealed it is not staged twice.
  const [shown, setShown] = useState(managed);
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
  const dismiss = (id: Parameters<typeof dismissPopup>[0]) =>
    void stageNotificationUpdate()
      .catch(reportFailure)
      .finally(() => {
        const before = shellStore.getState().popupQueue.visible;
        dismissPopup(id);
        staged.current = shellStore.getState().popupQueue.visible !== before;
      });
  return (
    <div className={`pv-popups ${position.startsWith('top') ? 'pv-top' : 'pv-bottom'}`}>
      {shown.map((p) => (
        <div key={p.id} className="pv-popup">
          <span>{p.html}</span>
          <button type="button" onClick={() => dismiss(p.id)}>{translate('popup.dismiss')}</button>
        </div>
      ))}
    </div>
  );
}

export function NoticeToast() {
  const notice = useShellStore((s) => s.notice);
  return notice ? <div className="pv-notice" role="status">{translate(notice)}</div> : null;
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
  useEffect(() => {
    const stop = listenGroup([listen('notification-placement', (e) => setPlacement(e.payload))]);
    onMounted();
    return stop;
  }, [onMounted]);
  useLayoutEffect(() => {
    let last = '';
    // A part is shown while it holds a popup or the notice card.
    const size = (el: HTMLElement | null, shown: string) => {
      if (!el || !el.querySelector(shown)) return null;
      const r = el.getBoundingClientRect();
      return { width: r.width, height: r.height };
    };
    const send = () => {
      const measure = notificationMeasure(size(popups.current, '.pv-popup'), size(notice.current, '.pv-notice'));
      const text = JSON.stringify(measure);
      if (text === last) return;
      last = text;
      setNotificationMeasure(measure).catch(reportFailure);
    };
    send();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(send) : null;
    const mutations = new MutationObserver(send);
    for (const el of [popups.current, notice.current]) {
      if (!el) continue;
      observer?.observe(el);
      mutations.observe(el, { childList: true, subtree: true });
    }
    return () => {
      observer?.disconnect();
      mutations.disconnect();
    };
  }, []);
  return (
    <div className="pv-notifications">
      <div ref={popups} style={placed(placement?.popup)}>
        <PopupStack />
      </div>
      <div ref={notice} style={placed(placement?.notice)}>
        <NoticeToast />
      </div>
    </div>
  );
}
