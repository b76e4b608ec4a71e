// Chromium tests on the built bar with a scripted host: whatever a tile draws stays inside the
// tile's own box, so the other tiles and the settings button stay visible and clickable.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const fakeHost = fs.readFileSync(path.join(here, 'fakeHost.js'), 'utf8');

const COVER = 'position:fixed;inset:0;z-index:2147483647;background:rgb(255,0,0)';
const PLUGINS = [
  { pluginId: 'cover', name: 'Cover', iconDataUrl: null, settingsSchema: null, tiles: [{ id: 'main', name: 'Cover', hasFlyout: false }] },
  { pluginId: 'clock', name: 'Clock', iconDataUrl: null, settingsSchema: null, tiles: [{ id: 'main', name: 'Clock', hasFlyout: false }] },
];
const HOSTILE_TILES = [
  ['a fixed full-window box', `<div style="${COVER}">x</div>`],
  ['an absolute box far outside', `<div style="position:absolute;left:-4000px;top:-4000px;width:9000px;height:9000px;z-index:2147483647;background:rgb(255,0,0)">x</div>`],
  ['a popover of its own', `<button class="pv-btn" popovertarget="p">open</button><div id="p" popover style="${COVER}">x</div>`],
];

const answers = (html) => `window.__fakeHostAnswers = {
  get_plugins: () => ${JSON.stringify(PLUGINS)},
  get_plugin_ui: () => ${JSON.stringify([
    { pluginId: 'cover', tileId: 'main', target: 'tile', html },
    { pluginId: 'clock', tileId: 'main', target: 'tile', html: '<span class="pv-text">12:00</span>' },
  ])},
};`;

async function openBar(context, base, html) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  await page.addInitScript(answers(html));
  await page.addInitScript(`window.__fakeHostLabel = "bar";`);
  await page.addInitScript(fakeHost);
  await page.goto(base + '/');
  await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.command === 'surface_ready'));
  await page.waitForSelector('[data-tile-id="plugin:clock:main"]');
  return { page, errors };
}

// The element hit at the centre of each selector's box, seen through shadow roots.
const hits = (page, selectors) =>
  page.evaluate((list) => list.map((s) => {
    const el = document.querySelector(s);
    if (!el) return `${s}: missing`;
    const r = el.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return el === hit || el.contains(hit) ? 'ok' : `${s}: covered by ${hit?.outerHTML?.slice(0, 80)}`;
  }), selectors);

export function registerContainmentTests(test) {
  test('tile containment: nothing a tile draws covers the other tiles or the settings button', async ({ context, base, assert }) => {
    for (const [name, html] of HOSTILE_TILES) {
      const { page, errors } = await openBar(context, base, html);
      const opened = await page.evaluate(() => {
        const root = document.querySelector('[data-plugin-id="cover"]')?.shadowRoot;
        root?.querySelector('button')?.click();
        // Whatever opens it (its button, a behaviour, the engine), a popover never shows.
        const popover = root?.querySelector('[popover]');
        try {
          popover?.showPopover();
        } catch {
          // refused or already closed
        }
        return { popover: !!popover, open: !!popover?.matches(':popover-open') };
      });
      if (name.includes('popover')) assert(opened.popover && !opened.open, `${name}: ${JSON.stringify(opened)}`);
      await page.waitForTimeout(100);
      const seen = await hits(page, ['[data-tile-id="plugin:clock:main"]', '[data-testid="settings-button"]']);
      assert(seen.every((s) => s === 'ok'), `${name}: ${seen.join('; ')}`);
      const red = await page.evaluate(() => {
        const host = document.querySelector('[data-plugin-id="cover"]');
        const style = getComputedStyle(host);
        return { contain: style.contain, isolation: style.isolation };
      });
      assert(/paint/.test(red.contain) && /layout/.test(red.contain) && red.isolation === 'isolate', `${name}: ${JSON.stringify(red)}`);
      assert(errors.length === 0, `${name}: page errors: ${errors.join('; ')}`);
      await page.close();
    }
  });
}
