// A tile's manifest icon in a shadow root of its own, so page styles cannot reach it; it sizes
// itself to 1em, so the span's font size sets its size.
import { type CSSProperties, type ReactNode, useLayoutEffect, useRef } from 'react';
import { reportDrops } from './diagnostics';
import { iconFromPngDataUrl, sanitizeIconSvg } from './iconSanitizer';
import type { DropRecord } from './sanitizer';
import { REASONS } from './sanitizeRules';

export interface PluginIconProps {
  pluginId: string;
  tileId: string;
  svg?: string | null;
  dataUrl?: string | null;
  fallback?: ReactNode;
  className?: string;
  style?: CSSProperties;
}

export function PluginIcon({ pluginId, tileId, svg, dataUrl, fallback, className, style }: PluginIconProps) {
  const host = useRef<HTMLSpanElement>(null);
  const hasFallback = fallback !== undefined && fallback !== null && fallback !== false;
  useLayoutEffect(() => {
    const span = host.current;
    if (!span) return undefined;
    const root = span.shadowRoot ?? span.attachShadow({ mode: 'open' });
    const showFallback = () => {
      span.hidden = !hasFallback;
      root.replaceChildren(span.ownerDocument.createElement('slot'));
    };
    const records: DropRecord[] = [];
    const report = (r: DropRecord) => records.push(r);
    let icon: Element | null = svg ? sanitizeIconSvg(svg, report) : null;
    if (!icon && dataUrl) icon = iconFromPngDataUrl(dataUrl, report);
    reportDrops(pluginId, tileId, 'icon', records);
    if (!icon) {
      showFallback();
      return undefined;
    }
    const broken = () => {
      reportDrops(pluginId, tileId, 'icon', [{ what: 'icon', reason: REASONS.iconBroken }]);
      showFallback();
    };
    icon.addEventListener('error', broken);
    span.hidden = false;
    root.replaceChildren(icon);
    return () => icon.removeEventListener('error', broken);
  }, [pluginId, tileId, svg, dataUrl, hasFallback]);
  return (
    <span ref={host} className={className} style={style} aria-hidden="true" hidden>
      {fallback}
    </span>
  );
}
