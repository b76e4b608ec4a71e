// Chromium tests of the settings window in the browser preview: every route with its heading,
// live changes reaching the bar and the theme, and the terms-of-use mode with its acceptance.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const english = JSON.parse(fs.readFileSync(path.resolve(here, '..', '..', 'resources', 'locales', 'en.json'), 'utf8'));

const ROUTES = [
  ['bar/layout', 'settings.page.layout', 'bar'],
  ['bar/behavior', 'settings.page.behavior', 'bar'],
  ['bar/themes', 'settings.page.themes', 'bar'],
  ['bar/colors', 'settings.page.colors', 'bar'],
  ['bar/appearance', 'settings.page.appearance', 'bar'],
  ['bar/community', 'settings.themes.communityTitle', 'bar'],
  ['shortcuts', 'settings.group.shortcuts', 'shortcuts'],
  ['plugins', 'settings.group.plugins', 'plugins'],
  ['plugins/store', 'settings.store.title', 'plugins'],
  ['system/general', 'settings.page.general', 'system'],
  ['system/audio', 'settings.page.audio', 'system'],
  ['system/advanced', 'settings.page.advanced', 'system'],
  ['system/about', 'settings.page.about', 'system'],
  ['system/legal', 'settings.page.legal', 'system'],
  ['bar', 'settings.page.layout', 'bar'],
  ['design', 'settings.page.themes', 'bar'],
  ['design/themes', 'settings.themes.communityTitle', 'bar'],
  ['system', 'settings.page.general', 'system'],
  ['system/updates', 'settings.page.about', 'system'],
  ['legal', 'settings.page.legal', 'system'],
  ['plugins/detail/Bad_Id', 'settings.page.layout', 'bar'],
];

async function openPreview(context, base, hash = '') {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => {
    if (m.type() === 'error') errors.push(m.text());
  });
  await page.goto(`${base}/${hash}`);
  await page.waitForSelector('[data-bar-dock]');
  return { page, errors };
}

const openSettings = (page, group) =>
  page.evaluate((g) => window.dispatchEvent(new CustomEvent('plivor-preview-settings', { detail: { group: g } })), group);

export function registerSettingsTests(test) {
  test('the preview settings walk every route to its heading with its group marked', async ({ context, base, assert }) => {
    const { page, errors } = await openPreview(context, base);
    for (const [route, key, group] of ROUTES) {
      await openSettings(page, route);
      await page.waitForFunction((text) => document.querySelector('#settings-content h2')?.textContent === text, english[key], { timeout: 5000 }).catch(() => {});
      const heading = await page.textContent('#settings-content h2');
      assert(heading === english[key], `${route}: heading ${heading}, wanted ${english[key]}`);
      const marked = await page.getAttribute('[id^="settings-tab-"][aria-current]', 'id');
      assert(marked === `settings-tab-${group}`, `${route}: marked ${marked}`);
    }
    assert(errors.length === 0, `console errors: ${errors.join('; ')}`);
  });

  test('the preview settings move the bar and change the theme live', async ({ context, base, assert }) => {
    const { page, errors } = await openPreview(context, base);
    await openSettings(page, 'bar/layout');
    await page.click('[role="group"][aria-label="Position"] button:has-text("Top")');
    await page.waitForSelector('[data-bar-dock][data-pv-edge="top"]', { timeout: 5000 });
    await openSettings(page, 'bar/themes');
    await page.click('[data-theme-name="paper"] .settings-theme-choose');
    await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--pv-accent') === '#2f5fa8', null, { timeout: 5000 });
    assert((await page.getAttribute('[data-theme-name="paper"] .settings-theme-choose', 'aria-pressed')) === 'true', 'paper pressed');
    assert(errors.length === 0, `console errors: ${errors.join('; ')}`);
  });

  test('the preview themes page draws each miniature and marks a drop-in that does not parse', async ({ context, base, assert }) => {
    const { page, errors } = await openPreview(context, base);
    await openSettings(page, 'bar/themes');
    await page.waitForSelector('[data-theme-name="half-saved"]', { timeout: 5000 });
    const broken = page.locator('[data-theme-name="half-saved"]');
    assert((await broken.getAttribute('data-theme-broken')) === '', 'marked broken');
    assert(await broken.locator('.settings-theme-choose').isDisabled(), 'not offered');
    assert((await broken.textContent()).includes('EOF while parsing'), 'its reason shown');
    const paper = page.locator('[data-theme-name="paper"]');
    assert((await paper.locator('.settings-miniature-bar').count()) >= 1, 'a bar drawn');
    assert((await paper.locator('.settings-miniature-facts').textContent()).split(' · ').length === 4, 'four facts');
    assert(errors.length === 0, `console errors: ${errors.join('; ')}`);
  });

  test('the preview starts in terms-of-use mode and accepting brings the groups back', async ({ context, base, assert }) => {
    const { page, errors } = await openPreview(context, base, '#legal-required');
    assert((await page.locator('[data-bar-tile]').count()) === 1, 'the bar shows one tile');
    await page.click('[data-legal-tile]');
    await page.waitForSelector('[data-legal-accept]');
    assert((await page.locator('[id^="settings-tab-"]').count()) === 0, 'no group buttons');
    assert((await page.locator('.settings-footer').count()) === 0, 'no footer');
    await page.click('[data-legal-accept]');
    await page.waitForSelector('#settings-tab-system', { timeout: 5000 });
    assert((await page.locator('[id^="settings-tab-"]').count()) === 4, 'four groups');
    assert((await page.locator('[data-legal-tile]').count()) === 0, 'the legal tile is gone');
    assert(errors.length === 0, `console errors: ${errors.join('; ')}`);
  });
}
