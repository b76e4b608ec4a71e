// One plugin popup of the notifications window: the plugin's HTML, a close button and, for a
// popup with a display time, the timer that ends it. The timer counts from the moment the popup
// became visible and stands still while the pointer is over the card or the focus is inside it.
import { useEffect, useRef, useState } from 'react';
import { translate } from '../locale/locale';
import { PluginHtml } from '../plugins/PluginHtml';
import type { PopupItem } from '../store';

export type PopupEnd = 'dismissed' | 'expired';

/** Milliseconds of display time left: the time to live less the unpaused time since shown. */
export function popupTimeLeft(ttlMs: number, shownAtMs: number, pausedMs: number, now: number): number {
  return Math.max(0, ttlMs - Math.max(0, now - shownAtMs - pausedMs));
}

export function PopupCard({ popup, onEnd }: { popup: PopupItem; onEnd: (popup: PopupItem, end: PopupEnd) => void }) {
  const [hovered, setHovered] = useState(false);
  const [focused, setFocused] = useState(false);
  const paused = hovered || focused;
  const pausedMs = useRef(0);
  const pausedAt = useRef<number | null>(null);
  const ended = useRef(false);
  const end = (how: PopupEnd) => {
    if (ended.current) return;
    ended.current = true;
    onEnd(popup, how);
  };
  const endRef = useRef(end);
  endRef.current = end;

  useEffect(() => {
    if (paused) {
      pausedAt.current ??= Date.now();
      return undefined;
    }
    if (pausedAt.current !== null) {
      pausedMs.current += Date.now() - pausedAt.current;
      pausedAt.current = null;
    }
    if (popup.ttlMs === null) return undefined;
    const left = popupTimeLeft(popup.ttlMs, popup.shownAtMs, pausedMs.current, Date.now());
    const timer = setTimeout(() => endRef.current('expired'), left);
    return () => clearTimeout(timer);
  }, [paused, popup.ttlMs, popup.shownAtMs]);

  const label = translate('popup.dismiss');
  return (
    <div
      className="pv-popup"
      data-popup-instance={popup.instanceId}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onFocus={() => setFocused(true)}
      onBlur={(e) => {
        if (!e.currentTarget.contains(e.relatedTarget as Node | null)) setFocused(false);
      }}
    >
      <PluginHtml
        className="pv-popup-body"
        pluginId={popup.pluginId}
        tileId={popup.tileId}
        html={popup.html}
        target="popup"
        memoryScope={String(popup.id)}
        popupInstanceId={popup.instanceId}
      />
      <button type="button" className="pv-popup-close" aria-label={label} title={label} onClick={() => end('dismissed')}>
        {'\u00d7'}
      </button>
    </div>
  );
}
