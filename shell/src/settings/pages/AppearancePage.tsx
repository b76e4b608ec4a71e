// Surfaces, plugin and shortcut looks of the bar.
import { shellStore, useShellStore } from '../../store';
import { translate as t } from '../../locale/locale';
import { clampIconSize, clampLabelSize, pxToRem, readTokenPx } from '../../appearance/rules';
import { RangeSlider, RevealSection, SettingsBlock, SettingsGroup, SettingsRow, ToggleSwitch } from '../blocks';
import { writeConfigDebounced, writeConfigList, writeConfigNow } from '../writer';
import { pageResetEntries } from '../resets';
import { patchAppearanceTokens } from '../tokens';
import { Choices } from './LayoutPages';

const percent = (v: unknown, fallback: number) => {
  const n = parseFloat(String(v ?? ''));
  return Number.isFinite(n) ? Math.round(n) : fallback;
};

function TokenSlider({ name, label, description, min, max, step, fallback, unit = 'rem' }: {
  name: string; label: string; description: string; min: number; max: number; step: number; fallback: number; unit?: 'rem' | 'px' | '%';
}) {
  const tokens = useShellStore((s) => s.appearance.tokens);
  const value = unit === '%' ? percent(tokens[name], fallback) : Math.round(readTokenPx(tokens, name, fallback));
  const write = (n: number) => patchAppearanceTokens({ [name]: unit === 'rem' ? pxToRem(n) : `${n}${unit}` });
  return (
    <SettingsRow label={label} description={description}>
      <RangeSlider label={label} min={min} max={max} step={step} value={value} display={unit === '%' ? `${value}%` : `${value} px`} onChange={write} />
    </SettingsRow>
  );
}

export function AppearancePage() {
  const appearance = useShellStore((s) => s.appearance);
  const shortcuts = useShellStore((s) => s.shortcuts);
  const iconSize = clampIconSize(shortcuts.iconSize);
  const labelSize = clampLabelSize(shortcuts.labelSize);
  const setShortcut = (patch: object) => {
    const s = shellStore.getState();
    s.setShortcuts({ ...s.shortcuts, ...patch });
  };
  return (
    <SettingsGroup title={t('settings.page.appearance')} onReset={() => writeConfigList(pageResetEntries('bar/appearance'))}>
      <SettingsBlock title={t('settings.design.surface')}>
        <SettingsRow label={t('settings.appearance.barChrome')} description={t('settings.appearance.barChromeDescription')}>
          <Choices label={t('settings.appearance.barChrome')} prefix="settings.appearance.barChrome." values={['card', 'flat']} value={appearance.barChrome} onChoose={(v) => writeConfigNow('appearance.barChrome', v)} />
        </SettingsRow>
        <RevealSection visible={appearance.barChrome === 'card'}>
          <TokenSlider name="--pv-bar-border-width" label={t('settings.appearance.barBorderWidth')} description={t('settings.appearance.barBorderWidthDescription')} min={1} max={6} step={1} fallback={1} unit="px" />
        </RevealSection>
        <TokenSlider name="--pv-bar-radius" label={t('settings.appearance.barRadius')} description={t('settings.appearance.barRadiusDescription')} min={0} max={32} step={2} fallback={12} />
        <TokenSlider name="--pv-bar-opacity" label={t('settings.appearance.barOpacity')} description={t('settings.appearance.barOpacityDescription')} min={0} max={100} step={5} fallback={92} unit="%" />
        <TokenSlider name="--pv-flyout-opacity" label={t('settings.appearance.flyoutOpacity')} description={t('settings.appearance.flyoutOpacityDescription')} min={0} max={100} step={5} fallback={97} unit="%" />
      </SettingsBlock>
      <SettingsBlock title={t('settings.plugins.look')}>
        <SettingsRow label={t('settings.appearance.tileChrome')} description={t('settings.appearance.tileChromeDescription')}>
          <Choices label={t('settings.appearance.tileChrome')} prefix="settings.appearance.tileChrome." values={['card', 'flat']} value={appearance.tileChrome} onChoose={(v) => writeConfigNow('appearance.tileChrome', v)} />
        </SettingsRow>
        <SettingsRow
          label={t('settings.appearance.pluginAccent')}
          description={t('settings.appearance.pluginAccentDescription')}
          control={<ToggleSwitch label={t('settings.appearance.pluginAccent')} checked={appearance.pluginAccent === 'plugin'} onChange={(on) => writeConfigNow('appearance.pluginAccent', on ? 'plugin' : 'theme')} />}
        />
        <TokenSlider name="--pv-tile-gap" label={t('settings.appearance.tileGap')} description={t('settings.appearance.tileGapDescription')} min={0} max={24} step={1} fallback={4} />
        <SettingsRow label={t('settings.appearance.pluginAlign')} description={t('settings.appearance.pluginAlignDescription')}>
          <Choices label={t('settings.appearance.pluginAlign')} prefix="settings.align." values={['left', 'center', 'right']} value={appearance.pluginAlign} onChoose={(v) => writeConfigNow('appearance.pluginAlign', v)} />
        </SettingsRow>
      </SettingsBlock>
      <SettingsBlock title={t('settings.shortcuts.look')}>
        <SettingsRow label={t('settings.shortcuts.labels')} description={t('settings.shortcuts.labelsDescription')}>
          <Choices label={t('settings.shortcuts.labels')} prefix="settings.labels." values={['right', 'below', 'hidden']} value={shortcuts.labels} onChoose={(v) => writeConfigNow('shortcuts.labels', v)} />
        </SettingsRow>
        <SettingsRow label={t('settings.shortcuts.iconSize')} description={t('settings.shortcuts.iconSizeDescription')}>
          <RangeSlider label={t('settings.shortcuts.iconSize')} min={16} max={64} step={2} value={iconSize} display={`${iconSize} px`} onChange={(v) => {
            setShortcut({ iconSize: v });
            writeConfigDebounced('shortcuts.iconSize', v);
          }} />
        </SettingsRow>
        <SettingsRow label={t('settings.shortcuts.labelSize')} description={t('settings.shortcuts.labelSizeDescription')} disabledReason={shortcuts.labels === 'hidden' ? t('settings.shortcuts.labelSizeOff') : null}>
          <RangeSlider label={t('settings.shortcuts.labelSize')} min={9} max={16} step={1} value={labelSize} display={`${labelSize} px`} disabled={shortcuts.labels === 'hidden'} onChange={(v) => {
            setShortcut({ labelSize: v });
            writeConfigDebounced('shortcuts.labelSize', v);
          }} />
        </SettingsRow>
        <TokenSlider name="--pv-shortcut-gap" label={t('settings.appearance.shortcutGap')} description={t('settings.appearance.shortcutGapDescription')} min={0} max={24} step={1} fallback={4} />
        <SettingsRow label={t('settings.appearance.shortcutAlign')} description={t('settings.appearance.shortcutAlignDescription')}>
          <Choices label={t('settings.appearance.shortcutAlign')} prefix="settings.align." values={['left', 'center', 'right']} value={appearance.shortcutAlign} onChoose={(v) => writeConfigNow('appearance.shortcutAlign', v)} />
        </SettingsRow>
      </SettingsBlock>
    </SettingsGroup>
  );
}
