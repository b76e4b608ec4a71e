// General, audio, advanced and about: the system pages.
import { useCallback, useEffect, useRef, useState } from 'react';
import { useShellStore } from '../../store';
import { emitTo, listen, listenGroup } from '../../ipc/events';
import { invokeCommand, reportFailure } from '../../ipc/wrappers';
import { translate as t } from '../../locale/locale';
import type { AutostartStatus, SystemSettings } from '../../ipc/payloads';
import { ChoiceButton, ChoiceGrid, SettingsBlock, SettingsGroup, SettingsRow, ToggleSwitch } from '../blocks';
import { writeConfigDebounced, writeConfigList, writeConfigNow } from '../writer';
import { pageResetEntries } from '../resets';
import { useAppVersion } from '../window';
import { Logo } from '../Logo';
import { LanguageChoices, LegalContent } from './LegalContent';
import { NotificationsBody } from './LayoutPages';
import { RuntimeStatusBlock } from './RuntimeStatus';
import { AudioLevelControls, IntegerField, useAudioSettings } from './AudioControls';
import { intlLocale } from '../format';

/** Autostart reads and sets, one at a time, the newest answer winning. */
function useAutostart() {
  const [status, setStatus] = useState<AutostartStatus | null>(null);
  const [busy, setBusy] = useState(true);
  const [failed, setFailed] = useState(false);
  const request = useRef(0);
  const running = useRef<Promise<void> | null>(null);
  const run = useCallback((op: () => Promise<AutostartStatus>) => {
    const n = ++request.current;
    setBusy(true);
    setFailed(false);
    const p = op().then(
      (s) => {
        if (n === request.current) setStatus(s);
      },
      (e) => {
        reportFailure(e);
        if (n === request.current) setFailed(true);
      },
    ).finally(() => {
      if (running.current === p) running.current = null;
      setBusy(false);
    });
    running.current = p;
    return p;
  }, []);
  const refresh = useCallback(() => running.current ?? run(() => invokeCommand('get_autostart_status')), [run]);
  const set = useCallback(
    async (enabled: boolean) => {
      await running.current;
      return run(() => invokeCommand('set_autostart', { enabled }));
    },
    [run],
  );
  useEffect(() => {
    void refresh();
    window.addEventListener('focus', refresh);
    const off = listenGroup([
      listen('autostart-changed', (e) => {
        request.current++;
        setStatus(e.payload);
        setFailed(false);
      }),
    ]);
    return () => {
      window.removeEventListener('focus', refresh);
      off();
    };
  }, [refresh]);
  const unavailable = status?.state === 'unavailable';
  const registered = status === null || unavailable ? null : (status.registered as boolean | null | undefined) ?? null;
  return { status, busy, failure: failed || status?.state === 'failed', unavailable, registered, refresh, set };
}

function GeneralPage() {
  const autostart = useAutostart();
  const reset = async () => {
    await writeConfigList(pageResetEntries('system/general'));
    if (!autostart.unavailable) await autostart.set(true);
  };
  return (
    <SettingsGroup title={t('settings.page.general')} onReset={reset}>
      <SettingsBlock>
        <SettingsRow
          label={t('settings.system.autostart')}
          description={t('settings.system.autostartDescription')}
          disabledReason={autostart.unavailable ? t('settings.system.autostartUnavailable') : null}
          control={<ToggleSwitch label={t('settings.system.autostart')} checked={autostart.registered === true} disabled={autostart.busy || autostart.registered === null} onChange={(v) => void autostart.set(v)} />}
        >
          {autostart.failure ? (
            <div role="alert" className="pv-alert pv-alert--warn">
              {t('settings.system.autostartFailed')}
              <button type="button" className="pv-btn pv-btn--sm" disabled={autostart.busy} onClick={() => void autostart.refresh()}>
                {t('settings.system.autostartRefresh')}
              </button>
            </div>
          ) : null}
        </SettingsRow>
        <SettingsRow label={t('settings.system.language')} description={t('settings.system.languageDescription')}>
          <LanguageChoices />
        </SettingsRow>
      </SettingsBlock>
    </SettingsGroup>
  );
}

function AudioPage() {
  const model = useAudioSettings();
  return (
    <SettingsGroup title={t('settings.page.audio')}>
      <SettingsGroup title={t('settings.page.notifications')} onReset={() => writeConfigList(pageResetEntries('notifications'))}>
        <NotificationsBody />
      </SettingsGroup>
      <SettingsBlock title={t('settings.audio.title')}>
        <SettingsRow label={t('settings.audio.master')} description={t('settings.audio.description')} wide>
          <AudioLevelControls model={model} path="audio" level={model.audio} />
        </SettingsRow>
        {model.audio ? (
          <SettingsRow
            label={t('settings.audio.notifications')}
            control={<ToggleSwitch label={t('settings.audio.notifications')} checked={model.audio.notificationSounds} disabled={model.saving} onChange={(v) => void model.write('audio.notificationSounds', v)} />}
          />
        ) : null}
      </SettingsBlock>
    </SettingsGroup>
  );
}

function useSystemSettings(): [SystemSettings | null, (s: SystemSettings) => void] {
  const [settings, setSettings] = useState<SystemSettings | null>(null);
  useEffect(() => {
    let live = true;
    invokeCommand('get_system_settings').then((s) => live && setSettings(s), reportFailure);
    return () => {
      live = false;
    };
  }, []);
  return [settings, setSettings];
}

function AdvancedPage() {
  const [settings, setSettings] = useSystemSettings();
  const mcp = settings?.mcp;
  const rendering = settings?.rendering;
  return (
    <SettingsGroup title={t('settings.page.advanced')} onReset={() => writeConfigList(pageResetEntries('system/advanced'))}>
      <SettingsBlock title={t('settings.system.agent')}>
        <SettingsRow
          label={t('settings.system.mcp')}
          description={t('settings.system.mcpDescription')}
          control={<ToggleSwitch label={t('settings.system.mcp')} checked={mcp?.enabled === true} disabled={!mcp} onChange={(v) => {
            if (!settings) return;
            setSettings({ ...settings, mcp: { ...settings.mcp, enabled: v } });
            writeConfigNow('mcp.enabled', v);
          }} />}
        />
        {mcp && mcp.serving !== undefined && mcp.enabled !== mcp.serving ? (
          <p className="pv-warn pv-text-s" data-mcp-restart="">{t(mcp.serving ? 'settings.system.mcpRestartOff' : 'settings.system.mcpRestartOn')}</p>
        ) : null}
        <SettingsRow
          label={t('settings.system.mcpPort')}
          description={t('settings.system.mcpPortDescription')}
          // Off until a restart: the line above says so, and the row keeps its description.
          disabledReason={mcp && !mcp.enabled && !mcp.serving ? t('settings.system.mcpOff') : null}
          control={<IntegerField label={t('settings.system.mcpPort')} min={1024} max={65535} value={mcp?.port ?? 1024} disabled={!mcp || !mcp.enabled} onChange={(v) => {
            if (!settings) return;
            setSettings({ ...settings, mcp: { ...settings.mcp, port: v } });
            writeConfigDebounced('mcp.port', v);
          }} />}
        />
      </SettingsBlock>
      {rendering ? (
        <SettingsBlock title={t('settings.system.rendering')}>
          <SettingsRow description={t('settings.system.renderingDescription')}>
            <ChoiceGrid label={t('settings.system.rendering')}>
              {(
                [
                  ['auto', 'settings.system.renderingAuto'],
                  ['native', 'settings.system.renderingNative'],
                  ['software', 'settings.system.renderingSoftware'],
                ] as const
              ).map(([mode, key]) => (
                <ChoiceButton key={mode} label={t(key)} active={rendering.mode === mode} onClick={() => {
                  setSettings({ ...settings!, rendering: { ...rendering, mode } });
                  writeConfigNow('rendering', mode);
                }} />
              ))}
            </ChoiceGrid>
            <p role="status" className="pv-text-s pv-muted">
              {rendering.applied === 'native'
                ? t('settings.system.renderingNativeActive')
                : rendering.applied === 'pinned'
                  ? t('settings.system.renderingPinnedActive')
                  : t('settings.system.renderingSoftwareActive')}
            </p>
            {rendering.mode !== rendering.startupMode ? <p className="pv-warn pv-text-s">{t('settings.system.renderingRestart')}</p> : null}
          </SettingsRow>
        </SettingsBlock>
      ) : null}
      <RuntimeStatusBlock always />
    </SettingsGroup>
  );
}

const mb = (bytes: number, language: string) =>
  `${new Intl.NumberFormat(intlLocale(language), { maximumFractionDigits: 1 }).format(bytes / 1048576)} MB`;

const releaseDate = (date: string | null | undefined, language: string) => {
  const ms = date ? Date.parse(date) : NaN;
  return Number.isFinite(ms) ? new Intl.DateTimeFormat(intlLocale(language), { dateStyle: 'medium' }).format(ms) : null;
};

// A check that reached no feed says so in the user's words; any other failure (a feed with no
// package for this system, a malformed or unsigned release) is said for what it is.
const noAnswer = /^(cannot fetch the release feed|Release feed request failed)/;
export const checkFailureText = (message: string) =>
  noAnswer.test(message) || message.trim() === '' ? t('settings.update.failed') : t('settings.update.failedReason').replace('{reason}', message.trim().replace(/\.$/, ''));

// The bar window runs checks and installs and publishes the state this window mirrors.
const ask = (request: { action: 'check' } | { action: 'install'; version: string }) => void emitTo('bar', 'app-update-action', request).catch(reportFailure);

function UpdatesBlock() {
  const status = useShellStore((s) => s.updateStatus);
  const offer = useShellStore((s) => s.updateOffer);
  const language = useShellStore((s) => s.language);
  const working = status.state === 'checking' || status.state === 'downloading' || status.state === 'installing';
  const shown = status.state === 'available' ? status : status.state === 'failed' && offer ? { ...offer, state: 'available' as const } : null;
  const date = shown ? releaseDate(shown.date, language) : null;
  return (
    <SettingsBlock title={t('settings.update.title')}>
      <SettingsRow
        description={t('settings.update.description')}
        control={<button type="button" className="pv-btn pv-btn--sm" disabled={working} onClick={() => ask({ action: 'check' })}>
          {status.state === 'checking' ? t('settings.update.checking') : t('settings.update.check')}
        </button>}
      />
      <div role="status" className="pv-stack pv-tight" data-update-state={status.state}>
        {shown ? (
          <>
            <p>
              {t('settings.update.available').replace('{version}', shown.version)}
              {date ? <span className="pv-meta" data-update-date=""> {date}</span> : null}
            </p>
            {shown.notes ? <p className="pv-text-s" style={{ whiteSpace: 'pre-line' }}>{shown.notes}</p> : null}
            {shown.installer ? (
              <>
                <p className="pv-muted pv-text-s">{t(shown.installer === 'app' ? 'settings.update.installDescriptionApp' : 'settings.update.installDescriptionSystem')}</p>
                <button type="button" className="pv-btn pv-btn--primary pv-btn--sm" onClick={() => ask({ action: 'install', version: shown.version })}>
                  {t('settings.update.install')}
                </button>
              </>
            ) : null}
          </>
        ) : null}
        {status.state === 'downloading' ? (
          <>
            <progress className="pv-progress" aria-label={t('settings.update.downloading')} max={status.total ? status.total : undefined} value={status.total ? Math.min(status.received, status.total) : undefined} />
            <p>
              {t('settings.update.downloading')} {mb(status.received, language)}
              {status.total !== null ? ` / ${mb(status.total, language)}` : ''}
            </p>
          </>
        ) : null}
        {status.state === 'installing' ? <p>{t('settings.update.installing')}</p> : null}
        {status.state === 'handedOff' ? <p>{status.opened ? t('settings.update.handedOff') : t('settings.update.savedOnly').replace('{path}', status.path)}</p> : null}
        {status.state === 'current' ? <p>{t('settings.update.current')}</p> : null}
        {status.state === 'failed' ? <p className="pv-error" title={status.message}>{status.phase === 'install' ? t('settings.update.installFailed') : checkFailureText(status.message)}</p> : null}
      </div>
    </SettingsBlock>
  );
}

function AboutPage() {
  const [settings] = useSystemSettings();
  const version = useAppVersion();
  return (
    <SettingsGroup title={t('settings.page.about')}>
      <SettingsBlock title={t('settings.system.about')}>
        <div className="pv-stack pv-tight">
          <Logo />
          {version !== null ? <p className="pv-mono">{t('settings.info.version').replace('{version}', version)}</p> : null}
          {settings?.updatedFrom && version !== null ? (
            <p className="pv-ok" data-updated-from="">{t('settings.info.updatedFrom').replace('{from}', settings.updatedFrom).replace('{version}', version)}</p>
          ) : null}
          <p>{t('settings.info.description')}</p>
          <p className="pv-muted">{t('settings.info.principle')}</p>
        </div>
      </SettingsBlock>
      {settings?.updateChannel === 'app' ? <UpdatesBlock /> : null}
    </SettingsGroup>
  );
}

export function SystemPage({ page }: { page: 'general' | 'audio' | 'advanced' | 'about' | 'legal' }) {
  switch (page) {
    case 'general': return <GeneralPage />;
    case 'audio': return <AudioPage />;
    case 'advanced': return <AdvancedPage />;
    case 'about': return <AboutPage />;
    default:
      return (
        <SettingsGroup title={t('settings.page.legal')}>
          <SettingsBlock>
            <LegalContent />
          </SettingsBlock>
        </SettingsGroup>
      );
  }
}
