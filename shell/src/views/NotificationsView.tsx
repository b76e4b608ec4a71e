import { useEffect } from 'react';
import { useShellStore } from '../store';
import { translate } from '../locale/locale';

export function PopupStack() {
  const visible = useShellStore((s) => s.popupQueue.visible);
  const position = useShellStore((s) => s.popups.position);
  const dismiss = useShellStore((s) => s.dismissPopup);
  return (
    <div className={`pv-popups ${position.startsWith('top') ? 'pv-top' : 'pv-bottom'}`}>
      {visible.map((p) => (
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

export function NotificationsView({ onMounted }: { onMounted: () => void }) {
  useEffect(() => {
    onMounted();
  }, [onMounted]);
  return (
    <div className="pv-notifications">
      <PopupStack />
      <NoticeToast />
    </div>
  );
}
