// The Python runtime's status: on System › Advanced always, above the plugin list while it
// downloads or failed.
import { useShellStore } from '../../store';
import { invokeCommand, reportFailure } from '../../ipc/wrappers';
import { translate as t } from '../../locale/locale';
import { SettingsBlock, SettingsRow } from '../blocks';

export function RuntimeStatusBlock({ always = false }: { always?: boolean }) {
  const status = useShellStore((s) => s.runtimeStatus);
  if (!always && status?.state !== 'installing' && status?.state !== 'failed') return null;
  let body;
  if (status === null || status.state === 'absent') body = <p className="pv-muted">{t('settings.system.runtimeAbsent')}</p>;
  else if (status.state === 'installing')
    body = (
      <div className="pv-stack pv-tight">
        <progress className="pv-progress" aria-label={t('settings.system.runtimeInstalling')} />
        <p>{t('settings.system.runtimeInstalling')}</p>
        {status.detail ? <p className="pv-meta">{status.detail}</p> : null}
      </div>
    );
  else if (status.state === 'ready') body = <p className="pv-ok">{t('settings.system.runtimeReady')}</p>;
  else {
    const key = status.kind === 'offline' ? 'settings.system.runtimeOffline' : status.kind === 'uvMissing' ? 'settings.system.runtimeUvMissing' : 'settings.system.runtimeFailed';
    body = (
      <div role="alert" className="pv-alert pv-alert--danger" title={status.message}>
        {t(key)}
        <button type="button" className="pv-btn pv-btn--sm" onClick={() => void invokeCommand('retry_provisioning').catch(reportFailure)}>
          {t('settings.system.runtimeRetry')}
        </button>
      </div>
    );
  }
  return (
    <SettingsBlock title={t('settings.system.runtime')}>
      <SettingsRow description={t('settings.system.runtimeDescription')} wide>
        {body}
      </SettingsRow>
    </SettingsBlock>
  );
}
