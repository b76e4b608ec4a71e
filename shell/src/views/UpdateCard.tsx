// The application update card of the popup stack: what is on offer, and the three things the user
// can do about it. The bar owns the update state; the card only asks it.
import { translate } from '../locale/locale';
import { reportFailure } from '../ipc/wrappers';
import { requestAppUpdateAction, type UpdateActionRequest } from '../updates/appUpdates';
import { useShellStore } from '../store';

const ask = (request: UpdateActionRequest) => void requestAppUpdateAction(request).catch(reportFailure);

export function UpdateCard() {
  const offer = useShellStore((s) => s.updateOffer);
  if (!offer) return null;
  const { version, notes, installer } = offer;
  const dismiss = translate('popup.dismiss');
  return (
    <div className="pv-popup pv-update-card" role="status" data-update-version={version}>
      <p className="pv-update-title">{translate('settings.update.notification')}</p>
      <p>{translate('settings.update.available').replace('{version}', version)}</p>
      {notes ? <p className="pv-update-notes">{notes}</p> : null}
      <div className="pv-update-actions">
        <button type="button" className="pv-update-details" onClick={() => ask({ action: 'details' })}>
          {translate('settings.update.details')}
        </button>
        {installer !== null ? (
          <button type="button" className="pv-update-install" onClick={() => ask({ action: 'install', version })}>
            {translate('settings.update.install')}
          </button>
        ) : null}
      </div>
      <button
        type="button"
        className="pv-popup-close"
        aria-label={dismiss}
        title={dismiss}
        onClick={() => ask({ action: 'dismiss', version })}
      >
        {'\u00d7'}
      </button>
    </div>
  );
}
