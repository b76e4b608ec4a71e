// A theme's look in small: a desktop with a window and the bar its preview would give, drawn with
// the theme's own tokens, and a line of the facts the picture cannot show plainly.
import type { CSSProperties } from 'react';
import { Settings } from 'lucide-react';
import { translate as t } from '../locale/locale';
import type { ThemeInfo } from '../ipc/payloads';
import { barArrangement, fullBarWidth, type ZoneAlign, type ZoneKind } from '../appearance/arrangement';

export type MiniatureZone = ZoneKind;

export interface MiniatureLayout {
  position: string;
  behavior: string;
  variant: string;
  width: string;
  /** One entry per bar, top to bottom. */
  bars: MiniatureZone[][];
  /** The bar that carries the settings gear. */
  gearBar: number;
  /** Where a split bar divides, in percent of its width; null for the other variants. */
  divider: number | null;
  widthPercent: number;
  marginPx: number;
}

/** The display the miniature stands for: a full-width bar's limit is drawn against it. */
const FULL_WIDTH_PX = 1440;

/** The miniature's picture of the arrangement the bar draws for this layout (closed, if solo). */
export function miniatureLayout(layout: Record<string, unknown>): MiniatureLayout {
  const a = barArrangement(layout);
  return {
    position: a.edge,
    behavior: a.behavior,
    variant: a.variant,
    width: a.width,
    bars: a.rows.map((r) => r.zones),
    gearBar: Math.max(0, a.rows.findIndex((r) => r.gear)),
    divider: a.divider === null ? null : a.divider * 100,
    widthPercent: a.width === 'full' ? fullBarWidth(a, FULL_WIDTH_PX) / (FULL_WIDTH_PX / 100) : 82,
    marginPx: a.margin * 0.3,
  };
}

/** Position, width, variant and behavior in words, with the behavior's explanation as its tooltip. */
export function miniatureFacts(layout: Record<string, unknown>): { text: string; title?: string }[] {
  const m = miniatureLayout(layout);
  const maxWidth = barArrangement(layout).maxWidth;
  const width = m.width === 'full' ? (maxWidth > 0 ? `${maxWidth} px` : t('settings.themes.preview.width.full')) : t('settings.themes.preview.width.auto');
  const tooltip = ['reserve', 'float', 'autohide'].includes(m.behavior) ? t(`settings.themes.preview.${m.behavior}`) : undefined;
  return [{ text: t(`settings.pos.${m.position}`) }, { text: width }, { text: t(`settings.variant.${m.variant}`) }, { text: t(`settings.behavior.${m.behavior}`), title: tooltip }];
}

function tokenStyle(tokens: unknown): Record<string, string> {
  const out: Record<string, string> = {};
  if (!tokens || typeof tokens !== 'object') return out;
  for (const [name, value] of Object.entries(tokens as Record<string, unknown>)) if (name.startsWith('--pv-') && typeof value === 'string') out[name] = value;
  return out;
}

function Zone({ zone, align, basis }: { zone: MiniatureZone; align: ZoneAlign; basis?: number }) {
  const dots = zone === 'shortcuts' ? 4 : 3;
  return (
    <span className="settings-miniature-zone" data-zone={zone} data-align={align} style={basis !== undefined ? { flexBasis: `${basis}%` } : undefined}>
      {Array.from({ length: dots }, (_, i) => <span key={i} className="settings-miniature-item" />)}
    </span>
  );
}

export function ThemeMiniature({ theme }: { theme: Pick<ThemeInfo, 'colors' | 'preview'> }) {
  const layout = (theme.preview?.layout ?? {}) as Record<string, unknown>;
  const appearance = (theme.preview?.appearance ?? {}) as Record<string, unknown>;
  const m = miniatureLayout(layout);
  const { tileChrome, barChrome, align } = barArrangement(layout, appearance);
  const style = { '--pv-bar-bg': theme.colors.surface, '--pv-accent': theme.colors.accent, ...tokenStyle(appearance.tokens) } as CSSProperties;
  const bars: CSSProperties = { width: `${m.widthPercent}%`, [m.position === 'top' ? 'top' : 'bottom']: `${m.marginPx}px` };
  return (
    <span className="settings-miniature-frame">
      <span
        className="settings-miniature"
        aria-hidden="true"
        data-position={m.position}
        data-behavior={m.behavior}
        data-variant={m.variant}
        data-width={m.width}
        data-tile-chrome={tileChrome}
        data-bar-chrome={barChrome}
        style={style}
      >
        <span className="settings-miniature-window">
          <span className="settings-miniature-titlebar" />
        </span>
        <span className="settings-miniature-bars" style={bars}>
          {m.bars.map((zones, i) => (
            <span key={i} className="settings-miniature-bar">
              <Zone zone={zones[0]} align={align[zones[0]]} basis={m.divider ?? undefined} />
              {zones[1] ? <span className="settings-miniature-divider" /> : null}
              {zones[1] ? <Zone zone={zones[1]} align={align[zones[1]]} basis={m.divider === null ? undefined : 100 - m.divider} /> : null}
              {i === m.gearBar ? <Settings className="settings-miniature-gear" size={8} aria-hidden="true" /> : null}
            </span>
          ))}
        </span>
        {m.behavior === 'autohide' ? <span className="settings-miniature-strip" /> : null}
      </span>
      <span className="settings-miniature-facts pv-meta">
        {miniatureFacts(layout).map((f, i) => (
          <span key={i} title={f.title}>
            {i > 0 ? ' · ' : ''}
            {f.text}
          </span>
        ))}
      </span>
    </span>
  );
}
