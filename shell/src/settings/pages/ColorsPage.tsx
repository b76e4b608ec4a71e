// Colors and typography: four color overrides and the two font slots over the active theme.
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from 'react';
import { AlertTriangle, RotateCcw } from 'lucide-react';
import { useShellStore } from '../../store';
import { invokeCommand, reportFailure } from '../../ipc/wrappers';
import { translate as t } from '../../locale/locale';
import type { FontInfo, ThemeInfo } from '../../ipc/payloads';
import { accent2Tokens, accentTokens, surfaceTokens, textTokens, themeDisplayName } from '../../appearance/rules';
import { DARK_TEXT, LIGHT_TEXT, minContrast, readableTextColor, sameColor, toHexColor } from '../../theme/colors';
import { ensureGoogleFont, fontLoadState, fontStack, googleFontId, isGenericFontFamily, subscribeFontLoadState } from '../../fonts/fontLoader';
import { ChoiceButton, ChoiceGrid, SettingsBlock, SettingsGroup, SettingsRow } from '../blocks';
import { writeConfigList } from '../writer';
import { pageResetEntries } from '../resets';
import { patchAppearanceTokens, removeAppearanceTokens } from '../tokens';
import { useThemeList } from './ThemesPage';

export function parseHexInput(text: string): string | null {
  const m = /^#?([0-9a-fA-F]{6})$/.exec(text.trim());
  return m ? `#${m[1].toLowerCase()}` : null;
}

/** `bestForeground`: white when it reads at least as well as the dark text on every color. */
export function bestForeground(colors: string[]): string | null {
  const light = minContrast(colors, LIGHT_TEXT);
  const dark = minContrast(colors, DARK_TEXT);
  if (light === null || dark === null) return null;
  return light >= dark ? LIGHT_TEXT : DARK_TEXT;
}

/** The colors the page shows: the overrides over the active theme's colors, with contrasts. */
export function effectiveColors(theme: ThemeInfo['colors'] | undefined, tokens: Record<string, string>) {
  const over = (name: string) => (tokens[name] ? tokens[name] : null);
  const accent = over('--pv-accent') ?? theme?.accent ?? '';
  const accent2 = over('--pv-accent-2') ?? theme?.accent2 ?? '';
  const surface = over('--pv-bar-bg') ?? theme?.surface ?? '';
  const automaticText = readableTextColor(surface, theme?.text ?? '') ?? theme?.text ?? '';
  const text = over('--pv-text') ?? automaticText;
  const accents = [accent, accent2].filter((c) => c !== '');
  const fg = bestForeground(accents);
  const accentContrast = accents.length === 0 || fg === null ? null : minContrast(accents, fg);
  const textContrast = minContrast([surface], text);
  return { accent, accent2, surface, text, automaticText, accentContrast, textContrast };
}

/** Arrow keys, Home and End move through a toolbar's options; only one is in the tab order. */
export function roveOptions(e: KeyboardEvent<HTMLElement>) {
  const options = [...e.currentTarget.querySelectorAll<HTMLButtonElement>('button')];
  const at = options.indexOf(document.activeElement as HTMLButtonElement);
  if (at < 0) return;
  const n = options.length;
  const to = { Home: 0, End: n - 1, ArrowRight: (at + 1) % n, ArrowDown: (at + 1) % n, ArrowLeft: (at - 1 + n) % n, ArrowUp: (at - 1 + n) % n }[e.key];
  if (to === undefined) return;
  e.preventDefault();
  options[at].tabIndex = -1;
  options[to].tabIndex = 0;
  options[to].focus();
}

function ColorControl({
  label,
  override,
  themeColor,
  sourceLabel,
  themeName,
  presets,
  contrast,
  warning,
  onReset,
  onChange,
}: {
  label: string;
  override: string | null;
  themeColor: string;
  sourceLabel: string;
  themeName: string | null;
  presets: { color: string; theme: string }[];
  contrast: number | null;
  warning: string | null;
  onReset: () => void;
  onChange: (c: string) => void;
}) {
  const shown = override ?? themeColor;
  const hex = toHexColor(shown) ?? '';
  const [draft, setDraft] = useState<{ for: string; text: string } | null>(null);
  const [invalid, setInvalid] = useState(false);
  const text = draft && draft.for === shown ? draft.text : hex;
  const preset = override ? presets.find((p) => sameColor(p.color, override)) : undefined;
  const source = preset ? preset.theme : override ? t('settings.colors.customShort') : `${sourceLabel}${themeName ? ` ${themeName}` : ''}`;
  const picker = useRef<HTMLInputElement>(null);
  const commit = () => {
    if (draft && draft.for === shown && parseHexInput(draft.text) === null) setInvalid(true);
  };
  return (
    <div className="settings-color pv-stack pv-tight">
      <div className="pv-inline">
        <span className="settings-swatch settings-swatch--lg" style={{ background: shown }} aria-hidden="true" />
        <span className="pv-text-s">{source}</span>
        <code className="pv-mono pv-meta">{shown}</code>
        <span className="pv-push" />
        {contrast !== null ? (
          <span className={warning ? 'pv-badge pv-badge-warning' : 'pv-badge'} aria-label={`${t('settings.colors.contrast')}: ${contrast.toFixed(2)}:1`}>
            {contrast.toFixed(1)}:1
          </span>
        ) : null}
      </div>
      <div className="pv-inline" role="toolbar" aria-label={`${label}: ${t('settings.colors.options')}`} onKeyDown={roveOptions}>
        <button type="button" className="settings-choice" aria-pressed={override === null} tabIndex={override === null ? 0 : -1} onClick={onReset}>
          <RotateCcw size={12} aria-hidden="true" />
          {sourceLabel}
        </button>
        {presets.map((p) => (
          <button key={p.color + p.theme} type="button" className="settings-choice" aria-pressed={preset === p} tabIndex={preset === p ? 0 : -1} title={p.theme} onClick={() => onChange(p.color)}>
            <span className="settings-swatch" style={{ background: p.color }} aria-hidden="true" />
            {p.theme}
          </button>
        ))}
        <button
          type="button"
          className="settings-choice"
          aria-pressed={override !== null && !preset}
          tabIndex={override !== null && !preset ? 0 : -1}
          aria-label={`${label}: ${t('settings.colors.custom')}`}
          onClick={() => picker.current?.click()}
        >
          <span className="settings-swatch" style={{ background: hex || '#ffffff' }} aria-hidden="true" />
          {t('settings.colors.customShort')}
        </button>
        <input ref={picker} type="color" className="pv-sr-only" tabIndex={-1} aria-hidden="true" value={hex || '#ffffff'} onChange={(e) => onChange(e.target.value)} />
      </div>
      <div className="pv-inline">
        <input
          className="pv-input settings-hex"
          aria-label={t('settings.colors.hex')}
          aria-invalid={invalid || undefined}
          maxLength={7}
          placeholder={t('settings.colors.hexPlaceholder')}
          value={text}
          onChange={(e) => {
            setInvalid(false);
            setDraft({ for: shown, text: e.target.value });
            const parsed = parseHexInput(e.target.value);
            if (parsed) onChange(parsed);
          }}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              const parsed = draft ? parseHexInput(draft.text) : null;
              if (parsed) onChange(parsed);
              else commit();
            } else if (e.key === 'Escape') {
              e.preventDefault();
              setDraft(null);
              setInvalid(false);
            }
          }}
        />
      </div>
      {invalid ? <p role="alert" className="pv-error">{t('settings.colors.hexInvalid')}</p> : null}
      {warning ? (
        <p className="pv-warn pv-text-s">
          <AlertTriangle size={12} aria-hidden="true" /> {warning}
        </p>
      ) : null}
    </div>
  );
}

export function colorPresets(themes: ThemeInfo[], role: 'accent' | 'accent2' | 'surface' | 'text') {
  const out: { color: string; theme: string; name: string }[] = [];
  for (const th of themes) {
    // A theme marked Broken has no colours of its own: what it lists are the defaults.
    if (typeof th.problem === 'string') continue;
    const c = String(th.colors[role] ?? '').trim();
    if (c === '' || out.some((p) => sameColor(p.color, c))) continue;
    out.push({ color: c, theme: themeDisplayName(th), name: th.name });
  }
  return out;
}

/** Whether the device has the system family: null until the host answered (or when it failed). */
function useSystemFamilyAvailable(family: string, slot: 'sans' | 'mono'): boolean | null {
  const [answer, setAnswer] = useState<{ key: string; available: boolean } | null>(null);
  const key = `${slot}|${family}`;
  useEffect(() => {
    if (family === '' || isGenericFontFamily(family)) return;
    let live = true;
    const wanted = family.toLowerCase();
    invokeCommand('font_list', { query: family, source: 'system', limit: 100, ...(slot === 'mono' ? { monospaced: true } : {}) }).then(
      (list) => live && setAnswer({ key, available: list.some((f) => f.family.toLowerCase() === wanted) }),
      reportFailure,
    );
    return () => {
      live = false;
    };
  }, [key, family, slot]);
  if (family === '' || isGenericFontFamily(family)) return true;
  return answer?.key === key ? answer.available : null;
}

function FontSlot({ slot, theme }: { slot: 'sans' | 'mono'; theme: ThemeInfo | undefined }) {
  const tokens = useShellStore((s) => s.appearance.tokens);
  const active = useShellStore((s) => s.theme);
  const familyToken = `--pv-font-${slot}`;
  const sourceToken = `--pv-font-${slot}-source`;
  const [open, setOpen] = useState(false);
  const [tab, setTab] = useState<'system' | 'google'>('system');
  const [search, setSearch] = useState('');
  const [fonts, setFonts] = useState<{ key: string; list: FontInfo[] | null; failed: boolean }>({ key: '', list: null, failed: false });
  const [failedPick, setFailedPick] = useState<FontInfo | null>(null);
  const [picking, setPicking] = useState<string | null>(null);
  const pick = useRef(0);
  const family = tokens[familyToken] ?? theme?.fonts?.[slot]?.family ?? '';
  const source = tokens[sourceToken] ?? theme?.fonts?.[slot]?.source ?? 'system';
  const currentGoogle = googleFontId(source);
  const shownFamily = family.split(',')[0]?.trim().replace(/^["']|["']$/g, '') ?? '';
  const name = shownFamily || t('settings.fonts.system');
  const load = useSyncExternalStore(subscribeFontLoadState, () => fontLoadState(currentGoogle));
  const available = useSystemFamilyAvailable(currentGoogle ? '' : shownFamily, slot);
  const query = search.trim();
  const key = `${tab}|${slot}|${query}`;
  useEffect(() => {
    if (!open) return;
    let live = true;
    setFonts({ key, list: null, failed: false });
    const limit = tab === 'google' && query === '' ? 24 : 100;
    invokeCommand('font_list', { source: tab, limit, ...(query ? { query } : {}), ...(slot === 'mono' ? { monospaced: true } : {}) }).then(
      (list) => live && setFonts({ key, list, failed: false }),
      (e) => {
        reportFailure(e);
        if (live) setFonts({ key, list: null, failed: true });
      },
    );
    return () => {
      live = false;
    };
  }, [open, key, tab, slot, query]);
  // A theme change or a change of the slot's tokens makes a pick in progress stale, and a failed
  // pick's alert with it: another family is in use now.
  useEffect(() => {
    pick.current++;
    setPicking(null);
    setFailedPick(null);
  }, [active, tokens[familyToken], tokens[sourceToken]]); // eslint-disable-line react-hooks/exhaustive-deps
  const pickGoogle = async (f: FontInfo) => {
    const mine = ++pick.current;
    setPicking(f.id);
    setFailedPick(null);
    try {
      const loaded = await ensureGoogleFont(f.id);
      if (mine !== pick.current) return;
      patchAppearanceTokens({ [familyToken]: fontStack(loaded.family, slot, f.category), [sourceToken]: `google:${f.id}` });
      setOpen(false);
    } catch (e) {
      if (mine !== pick.current) return;
      reportFailure(e);
      setFailedPick(f);
    }
    if (mine === pick.current) setPicking(null);
  };
  // A failed pick is retried as a pick; a current font that failed to load is loaded again.
  const retry = failedPick
    ? () => void pickGoogle(failedPick)
    : currentGoogle && load.status === 'error'
      ? () => void ensureGoogleFont(currentGoogle).catch(reportFailure)
      : null;
  const label = slot === 'sans' ? t('settings.fonts.sans') : t('settings.fonts.mono');
  const list = fonts.key === key ? fonts : { list: null, failed: false };
  const status = currentGoogle
    ? load.status === 'loading'
      ? t('settings.fonts.installing')
      : load.status === 'error'
        ? t('settings.fonts.loadError')
        : t('settings.fonts.googleFont')
    : available === false
      ? t('settings.fonts.unavailable')
      : t('settings.fonts.systemFont');
  return (
    <SettingsRow label={label} description={slot === 'sans' ? t('settings.fonts.sansDescription') : t('settings.fonts.monoDescription')} wide>
      <div className="pv-stack pv-tight">
        <div className="pv-inline">
          <button type="button" className="pv-btn pv-btn--sm" aria-expanded={open} onClick={() => setOpen(!open)}>
            <span style={{ fontFamily: family || undefined }}>{slot === 'mono' ? '01' : 'Aa'}</span> {name} <span className="pv-badge">{t('settings.fonts.change')}</span>
          </button>
          {tokens[familyToken] !== undefined || tokens[sourceToken] !== undefined ? (
            <button type="button" className="pv-btn pv-btn--ghost pv-btn--sm" onClick={() => {
              pick.current++;
              setPicking(null);
              setFailedPick(null);
              removeAppearanceTokens([familyToken, sourceToken]);
            }}>
              {t('settings.fonts.useTheme')}
            </button>
          ) : null}
        </div>
        {/* The alert says it once when the current font is the one that failed. */}
        {retry && !failedPick ? null : <p className={available === false ? 'pv-warn pv-text-s' : 'pv-meta'}>{status}</p>}
        {retry ? (
          <div role="alert" className="pv-alert pv-alert--danger">
            {t('settings.fonts.loadError')}
            <button type="button" className="pv-btn pv-btn--sm" disabled={picking !== null || load.status === 'loading'} onClick={retry}>
              {t('settings.fonts.retry')}
            </button>
          </div>
        ) : null}
        {open ? (
          <div className="pv-stack pv-tight settings-font-picker">
            <div className="pv-inline">
              <ChoiceGrid label={label}>
                <ChoiceButton label={t('settings.fonts.system')} active={tab === 'system'} onClick={() => { setTab('system'); setSearch(''); }} />
                <ChoiceButton label={t('settings.fonts.google')} active={tab === 'google'} onClick={() => { setTab('google'); setSearch(''); }} />
              </ChoiceGrid>
              <input className="pv-input" type="search" aria-label={t('settings.fonts.search')} placeholder={t('settings.fonts.search')} value={search} onChange={(e) => setSearch(e.target.value)} />
            </div>
            <ul className="settings-font-list" aria-live="polite">
              {list.failed ? <li className="pv-error">{t('settings.fonts.listError')}</li> : list.list === null ? <li className="pv-muted">{t('settings.fonts.loading')}</li> : list.list.length === 0 ? <li className="pv-muted">{t('settings.fonts.empty')}</li> : null}
              {(list.list ?? []).map((f) => {
                const selected = f.source === 'google' ? f.id === currentGoogle : !currentGoogle && f.family === name;
                return (
                  <li key={f.id}>
                    <button type="button" className="settings-link settings-font-option" disabled={picking === f.id} onClick={() => {
                      if (f.source === 'google') void pickGoogle(f);
                      else {
                        patchAppearanceTokens({ [familyToken]: fontStack(f.family, slot, f.category), [sourceToken]: 'system' });
                        setFailedPick(null);
                        setOpen(false);
                      }
                    }}>
                      {/* The name in the window's face, which draws it whatever the family is (a
                          symbol font's own glyphs would not); the family's look in a sample. */}
                      <span>{f.family}</span>
                      {f.source === 'system' || f.cached ? <span className="settings-font-sample" style={{ fontFamily: `"${f.family}"` }} aria-hidden="true"> {slot === 'mono' ? '01' : 'Aa'}</span> : null}
                      {/* A system family's category is guessed from its name; only its spacing is known. */}
                      {f.source === 'google' || f.monospaced ? <span className="pv-meta"> {t(`settings.fonts.category.${f.category}`)}</span> : null}
                      {picking === f.id ? <span className="pv-meta"> {t('settings.fonts.installing')}</span> : selected ? <span className="pv-meta"> ✓ {t('settings.fonts.selected')}</span> : f.source === 'google' && !f.cached ? <span className="pv-meta"> {t('settings.fonts.download')}</span> : null}
                    </button>
                  </li>
                );
              })}
            </ul>
          </div>
        ) : null}
      </div>
    </SettingsRow>
  );
}

export function ColorsPage() {
  const [themes] = useThemeList();
  const active = useShellStore((s) => s.theme);
  const tokens = useShellStore((s) => s.appearance.tokens);
  const theme = themes.find((th) => th.name === active);
  const colors = effectiveColors(theme?.colors, tokens);
  // A drop-in whose file does not parse gives the default look, and the page says whose it is.
  const shown = theme && typeof theme.problem === 'string' && theme.source === 'dropin' ? themes.find((th) => th.name === 'default') : theme;
  const themeName = shown ? themeDisplayName(shown) : null;
  const presets = (role: 'accent' | 'accent2' | 'surface' | 'text') => colorPresets(themes, role).filter((p) => p.name !== active);
  const fromTheme = t('settings.colors.fromTheme');
  const has = (n: string) => Object.hasOwn(tokens, n);
  return (
    <SettingsGroup title={t('settings.page.colors')} onReset={() => writeConfigList(pageResetEntries('bar/colors'))}>
      <SettingsBlock title={t('settings.design.colors')}>
        <SettingsRow label={t('settings.colors.accent')} wide>
          <ColorControl label={t('settings.colors.accent')} override={tokens['--pv-accent'] || null} themeColor={theme?.colors.accent ?? ''} sourceLabel={fromTheme} themeName={themeName} presets={presets('accent')} contrast={null} warning={null}
            onReset={() => removeAppearanceTokens(['--pv-accent', '--pv-accent-glow', ...(has('--pv-accent-2') ? [] : ['--pv-accent-gradient'])])}
            onChange={(c) => patchAppearanceTokens(accentTokens(c))} />
        </SettingsRow>
        <SettingsRow label={t('settings.colors.accent2')} wide>
          <ColorControl label={t('settings.colors.accent2')} override={tokens['--pv-accent-2'] || null} themeColor={theme?.colors.accent2 ?? ''} sourceLabel={fromTheme} themeName={themeName} presets={presets('accent2')}
            contrast={colors.accentContrast} warning={colors.accentContrast !== null && colors.accentContrast < 4.5 ? t('settings.colors.accentContrastWarning') : null}
            onReset={() => removeAppearanceTokens(['--pv-accent-2', ...(has('--pv-accent') ? [] : ['--pv-accent-gradient'])])}
            onChange={(c) => patchAppearanceTokens(accent2Tokens(c))} />
        </SettingsRow>
        <SettingsRow label={t('settings.colors.surface')} wide>
          <ColorControl label={t('settings.colors.surface')} override={tokens['--pv-bar-bg'] || null} themeColor={theme?.colors.surface ?? ''} sourceLabel={fromTheme} themeName={themeName} presets={presets('surface')} contrast={null} warning={null}
            onReset={() => removeAppearanceTokens(Object.keys(surfaceTokens('')))}
            onChange={(c) => patchAppearanceTokens(surfaceTokens(c))} />
        </SettingsRow>
        <SettingsRow label={t('settings.colors.text')} wide>
          <ColorControl label={t('settings.colors.text')} override={tokens['--pv-text'] || null} themeColor={colors.automaticText} sourceLabel={t('settings.colors.automatic')} themeName={null} presets={presets('text')}
            contrast={colors.textContrast} warning={tokens['--pv-text'] && colors.textContrast !== null && colors.textContrast < 4.5 ? t('settings.colors.textContrastWarning') : null}
            onReset={() => removeAppearanceTokens(Object.keys(textTokens('')))}
            onChange={(c) => patchAppearanceTokens(textTokens(c))} />
        </SettingsRow>
      </SettingsBlock>
      <SettingsBlock title={t('settings.design.typography')}>
        <FontSlot slot="sans" theme={theme} />
        <FontSlot slot="mono" theme={theme} />
      </SettingsBlock>
    </SettingsGroup>
  );
}
