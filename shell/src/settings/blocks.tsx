// The building blocks every settings page is made of, on the UI kit's classes.
import { useEffect, useId, useRef, useState, type ReactNode } from 'react';
import { AlertTriangle, ArrowDown, ArrowUp, RotateCcw } from 'lucide-react';
import { translate as t } from '../locale/locale';
import { reportFailure } from '../ipc/wrappers';

export function SettingsGroup({
  title,
  onReset,
  resetQuestion,
  children,
}: {
  title: string;
  onReset?: () => Promise<void> | void;
  resetQuestion?: string;
  children: ReactNode;
}) {
  const [confirming, setConfirming] = useState(false);
  const [busy, setBusy] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const headingId = useId();
  const run = async () => {
    setConfirming(false);
    setBusy(true);
    try {
      await onReset?.();
    } catch (e) {
      reportFailure(e);
    }
    setBusy(false);
    requestAnimationFrame(() => button.current?.focus());
  };
  return (
    <section className="settings-group" aria-labelledby={headingId}>
      <header className="settings-group-head">
        <h2 id={headingId}>{title}</h2>
        {onReset ? (
          <button
            ref={button}
            type="button"
            className="pv-btn pv-btn--ghost pv-btn--sm"
            disabled={busy}
            data-settings-reset=""
            onClick={() => (resetQuestion ? setConfirming(true) : void run())}
          >
            <RotateCcw size={14} aria-hidden="true" />
            {t('settings.reset')}
          </button>
        ) : null}
      </header>
      {confirming && resetQuestion ? (
        <ConfirmRow
          label={title}
          question={resetQuestion}
          action={t('settings.reset')}
          onCancel={() => setConfirming(false)}
          onConfirm={() => void run()}
          returnFocus={() => button.current?.focus()}
        />
      ) : null}
      <div className="settings-group-body">{children}</div>
    </section>
  );
}

/** Without a title where the heading above already says it. */
export function SettingsBlock({ title, children }: { title?: string; children: ReactNode }) {
  return (
    <div className="settings-block pv-card">
      {title ? <h3>{title}</h3> : null}
      {children}
    </div>
  );
}

export function SettingsRow({
  label,
  description,
  disabledReason,
  control,
  wide,
  children,
}: {
  /** None where the block's title already names the row's one matter. */
  label?: string;
  description?: string;
  disabledReason?: string | null;
  control?: ReactNode;
  wide?: boolean;
  children?: ReactNode;
}) {
  const help = disabledReason ?? description;
  return (
    <div className={`settings-row${wide ? ' settings-row--wide' : ''}`} data-disabled={disabledReason ? '' : undefined}>
      <div className="settings-row-head">
        <div className="settings-row-text">
          {label ? <div className="settings-row-label">{label}</div> : null}
          {help ? <div className="settings-row-help pv-muted pv-text-s">{help}</div> : null}
        </div>
        {control ? <div className="settings-row-control">{control}</div> : null}
      </div>
      {children ? <div className="settings-row-body">{children}</div> : null}
    </div>
  );
}

export function ChoiceGrid({ label, layout = 'segmented', children }: { label: string; layout?: 'segmented' | 'grid'; children: ReactNode }) {
  return (
    <div role="group" aria-label={label} className={`settings-choices settings-choices--${layout}`}>
      {children}
    </div>
  );
}

export function ChoiceButton({
  label,
  active,
  disabled,
  onClick,
  icon,
}: {
  label: string;
  active: boolean;
  disabled?: boolean;
  onClick: () => void;
  icon?: ReactNode;
}) {
  return (
    <button type="button" className="settings-choice" aria-pressed={active} disabled={disabled} onClick={onClick}>
      {icon}
      <span>{label}</span>
    </button>
  );
}

export function ToggleSwitch({
  label,
  checked,
  disabled,
  onChange,
}: {
  label: string;
  checked: boolean;
  disabled?: boolean;
  onChange: (v: boolean) => void;
}) {
  return (
    <label className="pv-switch">
      <input type="checkbox" role="switch" aria-label={label} checked={checked} disabled={disabled} onChange={(e) => onChange(e.target.checked)} />
      <span className="pv-sr-only">{label}</span>
    </label>
  );
}

export function RangeSlider({
  label,
  min,
  max,
  step,
  value,
  display,
  disabled,
  onChange,
}: {
  label: string;
  min: number;
  max: number;
  step: number;
  value: number;
  display: string;
  disabled?: boolean;
  onChange: (v: number) => void;
}) {
  return (
    <div className="settings-range">
      <input
        type="range"
        className="pv-range"
        aria-label={label}
        min={min}
        max={max}
        step={step}
        value={value}
        disabled={disabled}
        onChange={(e) => onChange(Number(e.target.value))}
      />
      <output className="pv-mono pv-text-s">{display}</output>
    </div>
  );
}

export function RevealSection({ visible, children }: { visible: boolean; children: ReactNode }) {
  return (
    <div className="settings-reveal" hidden={!visible} inert={!visible}>
      {children}
    </div>
  );
}

export function ConfirmRow({
  label,
  question,
  action,
  onCancel,
  onConfirm,
  returnFocus,
}: {
  label: string;
  question: string;
  action: string;
  onCancel: () => void;
  onConfirm: () => void;
  returnFocus?: () => void;
}) {
  const id = useId();
  const cancel = useRef<HTMLButtonElement>(null);
  useEffect(() => cancel.current?.focus(), []);
  return (
    <div
      role="group"
      aria-label={label}
      aria-describedby={id}
      className="settings-confirm pv-alert pv-alert--warn"
      onKeyDown={(e) => {
        // Escape closes the question, not the window.
        if (e.key !== 'Escape') return;
        e.preventDefault();
        onCancel();
        if (returnFocus) queueMicrotask(returnFocus);
      }}
    >
      <AlertTriangle size={16} aria-hidden="true" />
      <span id={id} className="settings-confirm-question">{question}</span>
      <span className="pv-inline settings-confirm-actions">
        <button
          ref={cancel}
          type="button"
          className="pv-btn pv-btn--sm"
          onClick={() => {
            onCancel();
            if (returnFocus) queueMicrotask(returnFocus);
          }}
        >
          {t('settings.cancel')}
        </button>
        <button type="button" className="pv-btn pv-btn--sm pv-btn--danger" onClick={onConfirm}>
          {action}
        </button>
      </span>
    </div>
  );
}

export function MoveButtons({ index, count, onMove }: { index: number; count: number; onMove: (from: number, to: number) => void }) {
  const upOff = index === 0;
  const downOff = index >= count - 1;
  return (
    <span className="pv-inline">
      <button
        type="button"
        className="pv-btn pv-btn--ghost pv-btn--sm pv-btn--icon"
        aria-label={t('settings.moveUp')}
        title={t('settings.moveUp')}
        aria-disabled={upOff}
        onClick={() => !upOff && onMove(index, index - 1)}
      >
        <ArrowUp size={14} aria-hidden="true" />
      </button>
      <button
        type="button"
        className="pv-btn pv-btn--ghost pv-btn--sm pv-btn--icon"
        aria-label={t('settings.moveDown')}
        title={t('settings.moveDown')}
        aria-disabled={downOff}
        onClick={() => !downOff && onMove(index, index + 1)}
      >
        <ArrowDown size={14} aria-hidden="true" />
      </button>
    </span>
  );
}

export function ItemIcon({ icon, label }: { icon?: string | null; label: string }) {
  if (icon) return <img className="settings-item-icon" src={icon} alt="" draggable={false} width={20} height={20} />;
  return (
    <span className="settings-item-icon settings-item-badge" aria-hidden="true">
      {label.charAt(0).toUpperCase()}
    </span>
  );
}

/** A page's own alert line. */
export function Alert({ text, tone = 'danger' }: { text: string | null; tone?: 'danger' | 'warn' | 'info' }) {
  if (!text) return null;
  return (
    <p role="alert" className={`pv-alert pv-alert--${tone}`}>
      {text}
    </p>
  );
}

/** Numbered requests: only the newest answer is taken, and none after unmount. */
export function useLatest() {
  const counter = useRef(0);
  const live = useRef(true);
  useEffect(() => {
    live.current = true;
    return () => {
      live.current = false;
    };
  }, []);
  return () => {
    const n = ++counter.current;
    return () => live.current && n === counter.current;
  };
}
