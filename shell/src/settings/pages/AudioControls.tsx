// The audio level controls the Audio page and a plugin's detail page share: the configuration
// loaded once and replaced by its change event, a volume field and a mute switch.
import { useCallback, useEffect, useRef, useState } from 'react';
import { listen, listenGroup } from '../../ipc/events';
import { invokeCommand, reportFailure } from '../../ipc/wrappers';
import { translate as t } from '../../locale/locale';
import type { AudioSettings } from '../../ipc/payloads';
import { ToggleSwitch } from '../blocks';
import { writeConfigList } from '../writer';

/** The audio configuration: loaded once, replaced by its change event, written one at a time. */
export function useAudioSettings() {
  const [audio, setAudio] = useState<AudioSettings | null>(null);
  const [failedPath, setFailedPath] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const request = useRef(0);
  const load = useCallback(() => {
    const n = ++request.current;
    invokeCommand('get_audio_settings').then(
      (a) => n === request.current && setAudio(a),
      (e) => {
        reportFailure(e);
        if (n === request.current) setFailedPath('audio');
      },
    );
  }, []);
  useEffect(() => {
    load();
    return listenGroup([
      listen('audio-settings-changed', (e) => {
        request.current++;
        setAudio(e.payload);
      }),
    ]);
  }, [load]);
  const write = async (path: string, value: unknown) => {
    if (saving) return;
    setSaving(true);
    setFailedPath(null);
    try {
      await writeConfigList([[path, value]]);
      load();
    } catch (e) {
      reportFailure(e);
      setFailedPath(path);
    }
    setSaving(false);
  };
  return { audio, failedPath, saving, write, load };
}

export function IntegerField({ label, min, max, value, disabled, onChange }: { label: string; min: number; max: number; value: number; disabled?: boolean; onChange: (v: number) => void }) {
  const [text, setText] = useState(String(value));
  useEffect(() => setText(String(value)), [value]);
  return (
    <input
      className="pv-input settings-integer"
      inputMode="numeric"
      aria-label={label}
      value={text}
      disabled={disabled}
      onChange={(e) => {
        setText(e.target.value);
        const n = Number(e.target.value.trim());
        if (/^-?\d+$/.test(e.target.value.trim()) && n >= min && n <= max) onChange(n);
      }}
    />
  );
}

export function AudioLevelControls({ model, path, level }: { model: ReturnType<typeof useAudioSettings>; path: string; level: { volume: number; muted: boolean } | null }) {
  const failed = model.failedPath === 'audio' || (model.failedPath?.startsWith(`${path}.`) ?? false) || model.failedPath === path;
  return (
    <div className="pv-stack pv-tight">
      {level ? (
        <span className="pv-inline">
          <IntegerField label={t('settings.audio.volume')} min={0} max={100} value={level.volume} disabled={model.saving} onChange={(v) => void model.write(`${path}.volume`, v)} />
          <span>%</span>
          <span className="pv-push" />
          <span className="pv-text-s">{t('settings.audio.muted')}</span>
          <ToggleSwitch label={t('settings.audio.muted')} checked={level.muted} disabled={model.saving} onChange={(v) => void model.write(`${path}.muted`, v)} />
        </span>
      ) : null}
      {failed ? (
        <div role="alert" className="pv-alert pv-alert--danger">
          {t('settings.audio.failed')}
          <button type="button" className="pv-btn pv-btn--sm" disabled={model.saving} onClick={model.load}>
            {t('settings.plugins.retry')}
          </button>
        </div>
      ) : !level ? (
        <p className="pv-muted">{t('settings.audio.loading')}</p>
      ) : null}
    </div>
  );
}
