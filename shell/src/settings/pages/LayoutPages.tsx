// Placement, behavior and notifications: how the bar sits on the screen and reacts.
import { useEffect, useState } from 'react';
import { shellStore, useShellStore } from '../../store';
import { listen, listenGroup } from '../../ipc/events';
import { invokeCommand, reportFailure } from '../../ipc/wrappers';
import { translate as t } from '../../locale/locale';
import { nativeBridge } from '../../ipc/bridge';
import type { MonitorState } from '../../ipc/contract';
import type { EffectsConfig } from '../../ipc/payloads';
import { clampBarMargin, clampMagnifyNeighbors, clampMagnifyScale, barWhitespaceTokens, readTokenPx } from '../../appearance/rules';
import { ChoiceButton, ChoiceGrid, RangeSlider, RevealSection, SettingsBlock, SettingsGroup, SettingsRow, ToggleSwitch, useLatest } from '../blocks';
import { writeConfigDebounced, writeConfigList, writeConfigNow } from '../writer';
import { pageResetEntries } from '../resets';
import { patchAppearanceTokens } from '../tokens';

export const clampMaxWidth = (v: unknown, limit = 2400) =>
  typeof v !== 'number' || !Number.isFinite(v) || v <= 0 ? 0 : Math.min(limit, Math.max(400, Math.round(v)));
const clampDelay = (v: unknown) => (typeof v !== 'number' || !Number.isFinite(v) ? 400 : Math.min(2000, Math.max(100, Math.round(v))));

/** A row of choices whose label keys are the prefix followed by the value. */
export function Choices({
  label,
  prefix,
  values,
  value,
  disabled,
  layout,
  onChoose,
}: {
  label: string;
  prefix: string;
  values: readonly string[];
  value: unknown;
  disabled?: boolean;
  layout?: 'segmented' | 'grid';
  onChoose: (v: string) => void;
}) {
  return (
    <ChoiceGrid label={label} layout={layout}>
      {values.map((v) => (
        <ChoiceButton key={v} label={t(prefix + v)} active={value === v} disabled={disabled} onClick={() => onChoose(v)} />
      ))}
    </ChoiceGrid>
  );
}

const EMPTY_MONITORS: MonitorState = { monitors: [], effectiveId: '', preferredConnected: true };

function MonitorSelect() {
  const layout = useShellStore((s) => s.layout);
  const [state, setState] = useState<MonitorState | null>(null);
  const next = useLatest();
  useEffect(() => {
    const load = () => {
      const current = next();
      if (!nativeBridge()) {
        setState(EMPTY_MONITORS);
        return;
      }
      invokeCommand('get_monitor_state').then((s) => current() && setState(s), reportFailure);
    };
    load();
    return listenGroup([listen('monitors-changed', load)]);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const preferred = layout.monitor as { id?: string; label?: string } | null;
  const value = preferred?.id ?? '';
  const disconnected = preferred?.id && state !== null && !state.preferredConnected;
  const choose = (id: string) => {
    const m = state?.monitors.find((x) => x.id === id);
    const monitor = id === '' || !m ? null : { id: m.id, label: m.label };
    const s = shellStore.getState();
    s.setLayout({ ...s.layout, monitor });
    writeConfigNow('layout.monitor', monitor);
  };
  return (
    <span className="pv-stack pv-tight">
      <select className="pv-select" aria-label={t('settings.monitor.label')} value={value} onChange={(e) => choose(e.target.value)}>
        <option value="">{t('settings.monitor.automatic')}</option>
        {(state?.monitors ?? []).map((m) => (
          <option key={m.id} value={m.id}>
            {`${m.label} — ${m.width}×${m.height}${m.primary ? ` (${t('settings.monitor.primary')})` : ''}`}
          </option>
        ))}
        {disconnected ? <option value={preferred!.id}>{`${preferred!.label ?? preferred!.id} (${t('settings.monitor.disconnected')})`}</option> : null}
      </select>
      {disconnected ? <span role="status" className="pv-warn pv-text-s">{t('settings.monitor.fallback')}</span> : null}
    </span>
  );
}

function LayoutBody() {
  const layout = useShellStore((s) => s.layout);
  const tokens = useShellStore((s) => s.appearance.tokens);
  const setLayout = (patch: Partial<typeof layout>) => {
    const s = shellStore.getState();
    s.setLayout({ ...s.layout, ...patch });
  };
  const margin = clampBarMargin(layout.margin);
  const maxWidth = clampMaxWidth(layout.maxWidth);
  const auto = layout.width === 'auto';
  const scaleRaw = parseFloat(String(tokens['--pv-scale'] ?? '1'));
  const scale = Math.round((Number.isFinite(scaleRaw) ? scaleRaw : 1) * 100);
  const pad = Math.round(readTokenPx(tokens, '--pv-bar-pad-y', 6));
  return (
    <>
      <SettingsBlock title={t('settings.bar.placement')}>
        <SettingsRow label={t('settings.monitor.label')} description={t('settings.monitor.description')} control={<MonitorSelect />} />
        <SettingsRow label={t('settings.layout.position')} description={t('settings.location.positionDescription')}>
          <Choices label={t('settings.layout.position')} prefix="settings.pos." values={['top', 'bottom']} value={layout.position} onChoose={(v) => writeConfigNow('layout.position', v)} />
        </SettingsRow>
        <SettingsRow label={t('settings.layout.margin')} description={t('settings.location.marginDescription')}>
          <RangeSlider label={t('settings.layout.margin')} min={0} max={64} step={2} value={margin} display={`${margin} px`} onChange={(v) => {
            setLayout({ margin: v });
            writeConfigDebounced('layout.margin', v);
          }} />
        </SettingsRow>
      </SettingsBlock>
      <SettingsBlock title={t('settings.bar.arrangement')}>
        <SettingsRow label={t('settings.layout.variant')} description={t('settings.location.variantDescription')}>
          <Choices label={t('settings.layout.variant')} prefix="settings.variant." values={['split', 'rows', 'solo']} value={layout.variant} onChoose={(v) => writeConfigNow('layout.variant', v)} />
        </SettingsRow>
        <RevealSection visible={layout.variant !== 'split'}>
          <SettingsRow label={t('settings.layout.primaryZone')} description={t('settings.location.primaryZoneDescription')}>
            <Choices label={t('settings.layout.primaryZone')} prefix="settings.zone." values={['shortcuts', 'plugins']} value={layout.primaryZone} disabled={layout.variant === 'split'} onChoose={(v) => writeConfigNow('layout.primaryZone', v)} />
          </SettingsRow>
        </RevealSection>
        <SettingsRow label={t('settings.layout.width')} description={t('settings.location.widthDescription')}>
          <Choices label={t('settings.layout.width')} prefix="settings.width." values={['full', 'auto']} value={layout.width} onChoose={(v) => writeConfigNow('layout.width', v)} />
        </SettingsRow>
        <RevealSection visible={!auto}>
          <SettingsRow
            label={t('settings.location.maxWidthEnabled')}
            description={t('settings.location.maxWidthDescription')}
            control={<ToggleSwitch label={t('settings.location.maxWidthEnabled')} checked={maxWidth !== 0} disabled={auto} onChange={(on) => writeConfigNow('layout.maxWidth', on ? 1200 : 0)} />}
          >
            {maxWidth !== 0 ? (
              <RangeSlider label={t('settings.location.maxWidth')} min={400} max={2400} step={100} value={maxWidth} display={`${maxWidth} px`} disabled={auto} onChange={(v) => {
                setLayout({ maxWidth: v });
                writeConfigDebounced('layout.maxWidth', v);
              }} />
            ) : null}
          </SettingsRow>
        </RevealSection>
      </SettingsBlock>
      <SettingsBlock title={t('settings.bar.size')}>
        <SettingsRow label={t('settings.appearance.scale')} description={t('settings.appearance.scaleDescription')}>
          <RangeSlider label={t('settings.appearance.scale')} min={75} max={150} step={5} value={scale} display={`${scale}%`} onChange={(v) => patchAppearanceTokens({ '--pv-scale': String(v / 100) })} />
        </SettingsRow>
        <SettingsRow label={t('settings.appearance.whitespace')} description={t('settings.appearance.whitespaceDescription')}>
          <RangeSlider label={t('settings.appearance.whitespace')} min={2} max={20} step={1} value={pad} display={`${pad} px`} onChange={(v) => patchAppearanceTokens(barWhitespaceTokens(v))} />
        </SettingsRow>
      </SettingsBlock>
    </>
  );
}

function ReservationRow() {
  const [status, setStatus] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    const check = () =>
      invokeCommand('get_reservation_status').then(
        (s) => {
          setStatus(s);
          setFailed(false);
        },
        (e) => {
          reportFailure(e);
          setFailed(true);
        },
      );
    void check();
    window.addEventListener('focus', check);
    return () => window.removeEventListener('focus', check);
  }, []);
  if (status !== 'permissionRequired' && !failed) return null;
  const grant = async () => {
    setBusy(true);
    try {
      setStatus(await invokeCommand('request_reservation_access'));
      setFailed(false);
    } catch (e) {
      reportFailure(e);
      setFailed(true);
    }
    setBusy(false);
  };
  return (
    <SettingsRow
      label={t('settings.behavior.accessibility')}
      description={t('settings.behavior.accessibilityDescription')}
      control={<button type="button" className="pv-btn pv-btn--sm" disabled={busy} onClick={() => void grant()}>{t('settings.behavior.grantAccessibility')}</button>}
    >
      {failed ? <p role="alert" className="pv-error">{t('settings.behavior.accessibilityFailed')}</p> : null}
    </SettingsRow>
  );
}

function BehaviorBody() {
  const layout = useShellStore((s) => s.layout);
  const zOrder = useShellStore((s) => s.zOrder);
  const effects = useShellStore((s) => s.effects);
  const magnify = effects.hoverMagnify ?? { enabled: true, scale: 1.2, neighbors: 2 };
  const peek = effects.hoverPeek ?? { enabled: true, delayMs: 400 };
  const setEffects = (next: EffectsConfig) => shellStore.getState().setEffects(next);
  const local = (part: 'hoverMagnify' | 'hoverPeek', key: string, value: unknown) => {
    const e = shellStore.getState().effects;
    setEffects({ ...e, [part]: { ...(e[part] as object), [key]: value } } as EffectsConfig);
  };
  const scale = clampMagnifyScale(magnify.scale);
  const neighbors = clampMagnifyNeighbors(magnify.neighbors);
  const delay = clampDelay(peek.delayMs);
  return (
    <>
      <SettingsBlock title={t('settings.bar.window')}>
        <SettingsRow label={t('settings.behavior.mode')} description={t('settings.behavior.modeDescription')}>
          <Choices label={t('settings.behavior.mode')} prefix="settings.behavior." values={['reserve', 'float', 'autohide']} value={layout.behavior} onChoose={(v) => writeConfigNow('layout.behavior', v)} />
        </SettingsRow>
        {layout.behavior === 'reserve' ? <ReservationRow /> : null}
        <RevealSection visible={layout.behavior === 'float'}>
          <SettingsRow label={t('settings.behavior.zOrder')} description={t('settings.behavior.zOrderDescription')}>
            <Choices label={t('settings.behavior.zOrder')} prefix="settings.zOrder." values={['top', 'bottom']} value={zOrder} onChoose={(v) => writeConfigNow('zOrder', v)} />
          </SettingsRow>
        </RevealSection>
        <SettingsRow
          label={t('settings.behavior.yieldToFullscreen')}
          description={t('settings.behavior.yieldToFullscreenDescription')}
          control={<ToggleSwitch label={t('settings.behavior.yieldToFullscreen')} checked={layout.yieldToFullscreen === true} onChange={(v) => writeConfigNow('layout.yieldToFullscreen', v)} />}
        />
      </SettingsBlock>
      <SettingsBlock title={t('settings.shortcuts.hover')}>
        <SettingsRow
          label={t('settings.effects.magnify')}
          description={t('settings.effects.magnifyDescription')}
          control={<ToggleSwitch label={t('settings.effects.magnify')} checked={magnify.enabled === true} onChange={(v) => {
            local('hoverMagnify', 'enabled', v);
            writeConfigNow('effects.hoverMagnify.enabled', v);
          }} />}
        />
        <SettingsRow label={t('settings.effects.scale')} description={t('settings.effects.scaleDescription')} disabledReason={magnify.enabled ? null : t('settings.effects.magnifyOff')}>
          <RangeSlider label={t('settings.effects.scale')} min={1} max={1.6} step={0.05} value={scale} display={scale.toFixed(2)} disabled={!magnify.enabled} onChange={(v) => {
            const c = clampMagnifyScale(v);
            local('hoverMagnify', 'scale', c);
            writeConfigDebounced('effects.hoverMagnify.scale', c);
          }} />
        </SettingsRow>
        <SettingsRow label={t('settings.effects.neighbors')} description={t('settings.effects.neighborsDescription')} disabledReason={magnify.enabled ? null : t('settings.effects.magnifyOff')}>
          <RangeSlider label={t('settings.effects.neighbors')} min={0} max={3} step={1} value={neighbors} display={String(neighbors)} disabled={!magnify.enabled} onChange={(v) => {
            const c = clampMagnifyNeighbors(v);
            local('hoverMagnify', 'neighbors', c);
            writeConfigDebounced('effects.hoverMagnify.neighbors', c);
          }} />
        </SettingsRow>
      </SettingsBlock>
      <SettingsBlock title={t('settings.plugins.hover')}>
        <SettingsRow
          label={t('settings.behavior.hoverPeek')}
          description={t('settings.behavior.hoverPeekDescription')}
          control={<ToggleSwitch label={t('settings.behavior.hoverPeek')} checked={peek.enabled === true} onChange={(v) => {
            local('hoverPeek', 'enabled', v);
            writeConfigNow('effects.hoverPeek.enabled', v);
          }} />}
        />
        <SettingsRow label={t('settings.behavior.hoverPeekDelay')} description={t('settings.behavior.hoverPeekDelayDescription')} disabledReason={peek.enabled ? null : t('settings.behavior.hoverPeekOff')}>
          <RangeSlider label={t('settings.behavior.hoverPeekDelay')} min={100} max={2000} step={50} value={delay} display={`${delay} ms`} disabled={!peek.enabled} onChange={(v) => {
            local('hoverPeek', 'delayMs', v);
            writeConfigDebounced('effects.hoverPeek.delayMs', v);
          }} />
        </SettingsRow>
      </SettingsBlock>
    </>
  );
}

export function NotificationsBody() {
  const popups = useShellStore((s) => s.popups);
  const on = popups.enabled !== false;
  return (
    <SettingsBlock>
      <SettingsRow
        label={t('settings.behavior.popups')}
        description={t('settings.behavior.popupsDescription')}
        control={<ToggleSwitch label={t('settings.behavior.popups')} checked={on} onChange={(v) => {
          const s = shellStore.getState();
          s.setPopups({ ...s.popups, enabled: v });
          writeConfigNow('popups.enabled', v);
        }} />}
      />
      <SettingsRow label={t('settings.behavior.popupPosition')} description={t('settings.behavior.popupPositionDescription')} disabledReason={on ? null : t('settings.behavior.popupsOff')}>
        <Choices
          label={t('settings.behavior.popupPosition')}
          prefix="settings.popupPosition."
          layout="grid"
          values={['top-left', 'top-center', 'top-right', 'bottom-left', 'bottom-center', 'bottom-right']}
          value={popups.position}
          disabled={!on}
          onChoose={(v) => writeConfigNow('popups.position', v)}
        />
      </SettingsRow>
    </SettingsBlock>
  );
}

const TITLES = { layout: 'settings.page.layout', behavior: 'settings.page.behavior', notifications: 'settings.page.notifications' };
const RESET_ROUTE = { layout: 'bar/layout', behavior: 'bar/behavior', notifications: 'notifications' };

export function LayoutPage({ page = 'layout' }: { page?: 'layout' | 'behavior' | 'notifications' }) {
  return (
    <SettingsGroup title={t(TITLES[page])} onReset={() => writeConfigList(pageResetEntries(RESET_ROUTE[page]))}>
      {page === 'layout' ? <LayoutBody /> : page === 'behavior' ? <BehaviorBody /> : <NotificationsBody />}
    </SettingsGroup>
  );
}
