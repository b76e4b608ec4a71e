// The overlay's tooltips for its own content: the same rest and recheck rules as the bar's,
// drawn in the overlay's page beside the element instead of asked for from the back end.
import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import type { Trigger } from '../ipc/payloads';
import { installTooltipTracker, TooltipTracker } from './tooltipTracker';

const EDGE = 4;
const GAP = 6;

/** Above the element when there is room, else below; always inside the window. */
export function placeOwnTooltip(trigger: Trigger, size: { width: number; height: number }, view: { width: number; height: number }) {
  const left = Math.max(EDGE, Math.min(trigger.x + trigger.w / 2 - size.width / 2, view.width - size.width - EDGE));
  const above = trigger.y - GAP - size.height;
  const top = above >= EDGE ? above : Math.min(trigger.y + trigger.h + GAP, view.height - size.height - EDGE);
  return { left, top };
}

export function OwnTooltip() {
  const [shown, setShown] = useState<{ text: string; trigger: Trigger } | null>(null);
  const [style, setStyle] = useState<CSSProperties>({ position: 'absolute', visibility: 'hidden', left: 0, top: 0 });
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const tracker = new TooltipTracker({ open: (text, trigger) => setShown({ text: text.trim(), trigger }), close: () => setShown(null) });
    return installTooltipTracker(tracker, document);
  }, []);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el || !shown) return;
    const at = placeOwnTooltip(shown.trigger, { width: el.offsetWidth, height: el.offsetHeight }, { width: window.innerWidth, height: window.innerHeight });
    setStyle({ position: 'absolute', left: at.left, top: at.top, pointerEvents: 'none' });
  }, [shown]);
  if (!shown) return null;
  // Plugin-supplied text: drawn as text, never as markup.
  return (
    <div ref={ref} className="pv-own-tooltip" role="tooltip" style={style}>
      {shown.text}
    </div>
  );
}
