// Chromium tests of the UI kit over the kit gallery: computed styles and geometry of every family
// this kit covers, its installation and the media it answers to.
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildKitGallery, serveFolder } from './kit-gallery-serve.mjs';
import { expectations, translateX } from './kit-gallery-expect.mjs';

let gallery = null;
// Built and served once, on first use; the server does not keep the run alive.
export function galleryBase() {
  gallery ??= (async () => {
    const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'plivor-kit-gallery-'));
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
    await buildKitGallery(dir);
    const { server, base } = await serveFolder(dir);
    server.unref();
    return base;
  })();
  return gallery;
}

async function open(context, section, viewport = { width: 1280, height: 720 }) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.setViewportSize(viewport);
  await page.goto(`${await galleryBase()}/kit-gallery.html${section ? `?section=${section}` : ''}`);
  await page.waitForFunction(() => !!window.kitGallery);
  return { page, errors, measure: (name) => page.evaluate((n) => window.kitGallery.measure(n), name) };
}

const noProblems = (assert, problems) => assert(problems.length === 0, problems.join('\n       '));

export function registerKitGalleryTests(test) {
  for (const section of ['rhythm', 'buttons', 'choices', 'range', 'tile', 'fields', 'surfaces', 'overlays', 'charts']) {
    test(`kit gallery: ${section} measures as the kit specifies`, async ({ context, assert }) => {
      const { measure, errors } = await open(context, section);
      noProblems(assert, expectations[section](await measure(section)));
      assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
    });
  }

  test('kit gallery: a split pane scrolls at the smaller of 24rem and 60% of the work area', async ({ context, assert }) => {
    const tall = await open(context, 'rhythm', { width: 1280, height: 900 });
    assert((await tall.measure('rhythm')).splitWide.scrollHeight === 384, 'limited to 24rem in a tall window');
    const low = await open(context, 'rhythm', { width: 1280, height: 500 });
    const wide = (await low.measure('rhythm')).splitWide;
    assert(wide.scrollHeight === 300, `limited to 60% of a 500px window: ${wide.scrollHeight}`);
  });

  test('kit gallery: column grids drop to 2 columns at 60rem and to 1 at 40rem', async ({ context, assert }) => {
    const rows = [
      [1100, 4, 2],
      [960, 2, 2],
      [640, 1, 1],
    ];
    const { page, measure } = await open(context, 'layout', { width: 1100, height: 800 });
    noProblems(assert, expectations.layoutWide(await measure('layout')));
    for (const [width, cols4, cols2] of rows) {
      await page.setViewportSize({ width, height: 800 });
      const m = await measure('layout');
      assert(m.cols4 === cols4 && m.cols2 === cols2, `at ${width}px: pv-cols-4 ${m.cols4}, pv-cols-2 ${m.cols2}`);
      assert(m.grid === 4, `pv-grid keeps its inline 4 columns at ${width}px: ${m.grid}`);
    }
  });

  test('kit gallery: hovering a star fills up to it until the pointer leaves', async ({ context, assert }) => {
    const { page, measure } = await open(context, 'range');
    const star = page.locator('[data-sample="range-rating"] .pv-rating:not(:disabled) .pv-rating__star').nth(4);
    await star.hover();
    assert((await measure('range')).ratings.filled.every(Boolean), 'all five filled while the fifth is hovered');
    await star.locator('..').locator('.pv-rating__star').nth(1).hover();
    const second = (await measure('range')).ratings.filled;
    assert(JSON.stringify(second) === '[true,true,false,false,false]', `hovering the second empties the checked third: ${second}`);
    await page.mouse.move(1200, 700);
    const rest = (await measure('range')).ratings.filled;
    assert(JSON.stringify(rest) === '[true,true,true,false,false]', `back to the checked star: ${rest}`);
  });

  test('kit gallery: two kit sheets shared by the window, adopted once per root', async ({ context, assert }) => {
    const { page } = await open(context, null);
    const report = await page.evaluate(() => window.kitGallery.adoption());
    assert(report.roots > 10, `every sample rendered: ${report.roots}`);
    assert(report.counts.every((n) => n === 2), `the core and the library in each root after a second render: ${report.counts}`);
    assert(report.shared && report.styleElements === 0, `the roots share the two sheet objects: ${JSON.stringify(report)}`);
  });

  test('kit gallery: reduced motion stops reveals and the bubble blur, entrances still play', async ({ context, assert }) => {
    const { page, measure } = await open(context, null);
    const normal = await measure('motion');
    assert(normal.reveal === '0.15s' && normal.bubble === 'blur(2px)', `animated by default: ${JSON.stringify(normal)}`);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const reduced = await measure('motion');
    assert(reduced.reveal === '0s' && reduced.bubble === 'none', `no reveal animation, no blur: ${JSON.stringify(reduced)}`);
    assert(reduced.enter === 'pv-enter', `pv-enter still plays: ${reduced.enter}`);
  });

  test('kit gallery: forced colours paint the pressed segment and the morph bars with system colours', async ({ context, assert }) => {
    const { page, measure } = await open(context, 'buttons');
    await page.emulateMedia({ forcedColors: 'active' });
    // The fill changes through the button's colour transition.
    await page
      .waitForFunction(() => { const f = window.kitGallery.measure('forced'); return f.pressed === f.selectedItem; }, null, { timeout: 2000 })
      .catch(() => {});
    const m = await measure('forced');
    assert(m.pressed === m.selectedItem, `pressed segment in SelectedItem: ${m.pressed} vs ${m.selectedItem}`);
    assert(m.pressedOutline === 'solid' && m.pressedOffset === '-2px', `inset Highlight outline: ${m.pressedOutline} ${m.pressedOffset}`);
    assert(m.morphBar === m.buttonText, `morph bars in ButtonText: ${m.morphBar} vs ${m.buttonText}`);
    const collapsed = (await measure('buttons')).morph.collapsed;
    assert(translateX(collapsed.before) < 0, 'the chevron still forms');
  });

  test('kit gallery: a field stack reveals its error once the user leaves a required field empty', async ({ context, assert }) => {
    const { page, measure } = await open(context, 'fields');
    const input = page.locator('[data-sample="fields-stack"] #name');
    assert((await measure('fields')).errors[0] === 'none', 'hidden before the user touches it');
    await input.fill('a');
    await input.fill('');
    await input.press('Tab');
    const errors = (await measure('fields')).errors;
    assert(errors[0] === 'block', `shown once the user made it invalid: ${errors}`);
  });

  test('kit gallery: reduced motion stills spinners, skeletons, sweeps and rings; menus and checks still animate', async ({ context, assert }) => {
    const { page, measure } = await open(context, null);
    const normal = await measure('familyMotion');
    assert(normal.spinner === 'pv-spin' && normal.skeleton === 'pv-shimmer' && normal.laser === 'pv-laser' && normal.eq === 'pv-eq',
      `animated by default: ${JSON.stringify(normal)}`);
    await page.emulateMedia({ reducedMotion: 'reduce' });
    const m = await measure('familyMotion');
    const still = ['spinner', 'skeleton', 'sweep', 'laser', 'eq'].filter((k) => m[k] !== 'none');
    assert(still.length === 0, `still animating: ${still.join(', ')}`);
    assert(m.accordion === 'none', `an accordion body appears without blur: ${m.accordion}`);
    assert(m.dropdown === '0.15s' && m.stepper === 'pv-check-in', `the dropdown's opening and the stepper's check still animate: ${JSON.stringify(m)}`);
  });

  test('kit gallery: forced colours paint selected days and options and chart bars with system colours', async ({ context, assert }) => {
    const { page, measure } = await open(context, null);
    await page.emulateMedia({ forcedColors: 'active' });
    // Days change their fill through a colour transition.
    await page
      .waitForFunction(() => { const f = window.kitGallery.measure('familyForced'); return f.day === f.selectedItem; }, null, { timeout: 2000 })
      .catch(() => {});
    const m = await measure('familyForced');
    assert(m.day === m.selectedItem && m.option === m.selectedItem, `selections in SelectedItem: ${JSON.stringify(m)}`);
    assert(m.bar === m.canvasText, `bars in CanvasText: ${m.bar} vs ${m.canvasText}`);
  });

  test('kit gallery: a hover card waits its delay on hover and the laser angle turns', async ({ context, assert }) => {
    const { page } = await open(context, null);
    const card = page.locator('[data-sample="overlays-menus"] .pv-hover-card:not(.is-open)');
    await card.locator('.pv-btn').hover();
    const delay = await card.locator('.pv-hover-card__card').evaluate((el) => getComputedStyle(el).transitionDelay);
    assert(delay === '0.35s', `showing waits 0.35s: ${delay}`);
    await card.locator('.pv-hover-card__card').waitFor({ state: 'visible', timeout: 3000 });
    // Registered at the document, the angle interpolates (an unregistered one would stay at its start).
    const angle = () => page.evaluate(() => {
      const el = document.querySelector('[data-sample="surfaces-cards"]').shadowRoot.querySelector('.pv-card--laser');
      return getComputedStyle(el, '::before').getPropertyValue('--pv-laser-angle');
    });
    const first = await angle();
    await page.waitForFunction((a) => {
      const el = document.querySelector('[data-sample="surfaces-cards"]').shadowRoot.querySelector('.pv-card--laser');
      return getComputedStyle(el, '::before').getPropertyValue('--pv-laser-angle') !== a;
    }, first, { timeout: 3000 });
    assert(/deg$/.test(first), `a registered angle: ${first}`);
  });

  test('kit gallery: where the engine has them, themed option lists, anchored popovers and animated accordion heights', async ({ context, assert }) => {
    const { page } = await open(context, null);
    const m = await page.evaluate(async () => {
      const root = (id) => document.querySelector(`[data-sample="${id}"]`).shadowRoot;
      const pop = root('overlays-menus').querySelector('[popover]');
      const invoker = root('overlays-menus').querySelector('[popovertarget]');
      // The popover's entrance moves it; on a loaded machine it can still be on its way.
      await Promise.all(pop.getAnimations({ subtree: true }).map((a) => a.finished.catch(() => {})));
      return {
        select: getComputedStyle(root('fields-selects').querySelector('select.pv-select')).appearance,
        native: getComputedStyle(root('fields-selects').querySelector('select[data-pv-native]')).appearance,
        open: pop.matches(':popover-open'),
        gap: Math.round(pop.getBoundingClientRect().top - invoker.getBoundingClientRect().bottom),
        left: Math.round(pop.getBoundingClientRect().left - invoker.getBoundingClientRect().left),
        interpolate: getComputedStyle(root('disclosure-details').querySelector('.pv-accordion-item')).getPropertyValue('interpolate-size'),
        supports: CSS.supports('position-area: block-end') && CSS.supports('appearance: base-select'),
      };
    });
    assert(m.supports, 'this Chromium has anchor placement and base-select');
    assert(m.select === 'base-select' && m.native !== 'base-select', `plain selects theme their lists, native-marked ones do not: ${JSON.stringify(m)}`);
    assert(m.open && m.gap === 0 && m.left === 0, `the native popover opens at its invoker's block end: ${JSON.stringify(m)}`);
    assert(m.interpolate === 'allow-keywords', `accordion heights interpolate: ${m.interpolate}`);
  });
}
