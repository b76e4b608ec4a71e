// Chromium tests of the road from a tile to its flyout on the built pages with a scripted host:
// the bar's tooltip, context-menu and hover rules, and the overlay's side of the exchange.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const fakeHost = fs.readFileSync(path.join(here, 'fakeHost.js'), 'utf8');

const PLUGIN = {
  pluginId: 'clock',
  name: 'Clock',
  iconDataUrl: null,
  settingsSchema: null,
  tiles: [
    { id: 'main', name: 'Clock', hasFlyout: false },
    { id: 'peek', name: 'Peek', hasFlyout: true },
  ],
};
const MENU = JSON.stringify([
  { label: '  Snooze  ', action: 'snooze', value: '5' },
  { separator: true },
  { label: 'Forged', action: 'forged', command: { type: 'remove-plugin', id: 'other' } },
]);
const TILE_HTML = {
  main: `<div class="pv-row" data-context-items='${MENU}'><span class="a" data-pv-tooltip="Alarm at 7">A</span> <span class="b" data-pv-tooltip="Timer">B</span></div>`,
  peek: '<span class="c" data-pv-tooltip="Inside a peek">C</span>',
};

// The page's answers, as source text: they run inside the page before its first script.
const barAnswers = (delayMs) => `window.__fakeHostAnswers = {
  get_plugins: () => [${JSON.stringify(PLUGIN)}],
  get_plugin_ui: () => ${JSON.stringify(Object.entries(TILE_HTML).map(([tileId, html]) => ({ pluginId: 'clock', tileId, target: 'tile', html })))},
  get_ui_state: (args, base) => ({ ...base, effects: { ...base.effects, hoverPeek: { enabled: true, delayMs: ${delayMs} } } }),
};`;

async function openRole(context, base, label, answers = '') {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  if (answers) await page.addInitScript(answers);
  await page.addInitScript(`window.__fakeHostLabel = ${JSON.stringify(label)};`);
  await page.addInitScript(fakeHost);
  await page.goto(base + '/');
  await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.command === 'surface_ready'));
  return { page, errors };
}

const calls = (page, command) => page.evaluate((c) => window.__fakeHost.calls.filter((x) => x.command === c), command);
async function waitCall(page, command, count = 1) {
  try {
    await page.waitForFunction(([c, n]) => window.__fakeHost.calls.filter((x) => x.command === c).length >= n, [command, count], { timeout: 5000 });
  } catch {
    const seen = await page.evaluate(() => window.__fakeHost.calls.map((c) => `${c.command} ${JSON.stringify(c.args)}`.slice(0, 160)));
    throw new Error(`no ${count}. ${command}; calls:\n${seen.join('\n')}`);
  }
}
const now = (page) => page.evaluate(() => performance.now());
const deliver = (page, event, payload) => page.evaluate(([e, p]) => window.__fakeHost.deliver(e, p), [event, payload]);

async function centre(page, selector) {
  const b = await page.locator(selector).boundingBox();
  return { x: b.x + b.width / 2, y: b.y + b.height / 2, box: b };
}

export function registerFlyoutTests(test) {
  test('bar tooltips: a 400 ms rest, the next one at once, none inside a peeking tile, a changed text asked again', async ({ context, base, assert }) => {
    const { page, errors } = await openRole(context, base, 'bar', barAnswers(400));
    const a = await centre(page, '[data-tile-id="plugin:clock:main"] .a');
    const b = await centre(page, '[data-tile-id="plugin:clock:main"] .b');
    const t0 = await now(page);
    await page.mouse.move(a.x, a.y);
    await waitCall(page, 'open_tooltip');
    const [first] = await calls(page, 'open_tooltip');
    assert(first.at - t0 >= 390, `first tooltip after ${first.at - t0} ms`);
    const r = a.box;
    const want = { x: Math.round(r.x), y: Math.round(r.y), w: Math.round(r.width), h: Math.round(r.height) };
    assert(first.args.text === 'Alarm at 7' && JSON.stringify(first.args.trigger) === JSON.stringify(want), `first ${JSON.stringify(first.args)} for ${JSON.stringify(want)}`);
    const t1 = await now(page);
    await page.mouse.move(b.x, b.y);
    await waitCall(page, 'open_tooltip', 2);
    const second = (await calls(page, 'open_tooltip'))[1];
    assert(second.args.text === 'Timer' && second.at - t1 < 300, `second after ${second.at - t1} ms: ${JSON.stringify(second.args)}`);
    await page.evaluate(() => {
      const host = document.querySelector('[data-tile-id="plugin:clock:main"] [data-plugin-id]');
      host.shadowRoot.querySelector('.b').setAttribute('data-pv-tooltip', 'Timer 2:00');
    });
    await waitCall(page, 'open_tooltip', 3);
    assert((await calls(page, 'open_tooltip'))[2].args.text === 'Timer 2:00', 'the changed text is asked for again');
    const c = await centre(page, '[data-tile-id="plugin:clock:peek"] .c');
    await page.mouse.move(c.x, c.y);
    await waitCall(page, 'close_tooltip');
    await page.waitForTimeout(700);
    assert((await calls(page, 'open_tooltip')).length === 3, 'no tooltip inside a hover flyout');
    const closes = await calls(page, 'close_tooltip');
    assert(closes.every((x) => JSON.stringify(x.args) === '{}'), `closed without a generation: ${JSON.stringify(closes)}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('bar context menu: a tile gives its plugin\'s entries before its own set, the bar root its settings entry', async ({ context, base, assert }) => {
    const { page, errors } = await openRole(context, base, 'bar', barAnswers(400));
    const a = await centre(page, '[data-tile-id="plugin:clock:main"] .a');
    await page.mouse.click(a.x, a.y, { button: 'right' });
    await waitCall(page, 'open_context_menu');
    const [menu] = await calls(page, 'open_context_menu');
    const ids = menu.args.items.map((e) => e.id);
    assert(JSON.stringify(ids.slice(0, 4)) === JSON.stringify(['plugin-0', 'plugin-1', 'plugin-2', 'plugin-sep']), `entries ${ids}`);
    assert(ids.includes('tile-hide') && ids.includes('plugin-settings'), `the tile's own set: ${ids}`);
    const [snooze, , forged] = menu.args.items;
    assert(snooze.label === 'Snooze' && JSON.stringify(snooze.command) === JSON.stringify({ type: 'plugin-action', pluginId: 'clock', tileId: 'main', action: 'snooze', value: '5' }), JSON.stringify(snooze));
    assert(forged.command.type === 'plugin-action' && forged.command.pluginId === 'clock', `plugin data never names a shell command: ${JSON.stringify(forged)}`);
    assert(menu.args.keepFlyout === false && Math.abs(menu.args.anchor.x - a.x) < 1 && Math.abs(menu.args.anchor.y - a.y) < 1, JSON.stringify(menu.args.anchor));
    const s = await centre(page, '[data-testid="settings-button"]');
    await page.mouse.click(s.x, s.y, { button: 'right' });
    await waitCall(page, 'open_context_menu', 2);
    const bar = (await calls(page, 'open_context_menu'))[1].args.items;
    assert(bar.length === 1 && bar[0].command.type === 'open-settings', `bar menu ${JSON.stringify(bar)}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('bar hover: a rest of the peek delay peeks, leaving closes it, a click pins and a second click closes, an outside sample ends the hover', async ({ context, base, assert }) => {
    const { page, errors } = await openRole(context, base, 'bar', barAnswers(200));
    const tile = await centre(page, 'span[data-tile-id="plugin:clock:peek"]');
    // Off the bar: below its dock, which lies at the top of the page.
    const away = Math.ceil(await page.evaluate(() => document.querySelector('[data-bar-dock]').getBoundingClientRect().bottom)) + 20;
    const t0 = await now(page);
    await page.mouse.move(tile.x, tile.y);
    await waitCall(page, 'open_flyout');
    const [peek] = await calls(page, 'open_flyout');
    assert(peek.args.mode === 'peek' && peek.args.tileId === 'plugin:clock:peek' && peek.at - t0 >= 190, `peek ${JSON.stringify(peek)} after ${peek.at - t0}`);
    await page.mouse.move(tile.x, away);
    await waitCall(page, 'close_flyout');
    await page.mouse.click(tile.x, tile.y);
    await waitCall(page, 'open_flyout', 2);
    const pinned = (await calls(page, 'open_flyout'))[1];
    assert(pinned.args.mode === 'pinned', `pinned ${JSON.stringify(pinned.args)}`);
    await page.mouse.click(tile.x, tile.y);
    await waitCall(page, 'close_flyout', 2);
    assert(JSON.stringify((await calls(page, 'close_flyout'))[1].args) === '{}', 'a click on the open tile closes whatever is open');
    await page.mouse.move(tile.x, away);
    await page.waitForTimeout(100);
    await page.mouse.move(tile.x, tile.y);
    await deliver(page, 'bar-pointer-sample', null);
    const outside = await page.evaluate(() => document.documentElement.hasAttribute('data-pv-pointer-outside'));
    await page.waitForTimeout(500);
    assert(outside && (await calls(page, 'open_flyout')).length === 2, 'the outside sample marks the page and ends the hover');
    await deliver(page, 'bar-pointer-sample', [tile.x, tile.y]);
    assert(!(await page.evaluate(() => document.documentElement.hasAttribute('data-pv-pointer-outside'))), 'an inside sample clears the mark');
    const main = await centre(page, 'span[data-tile-id="plugin:clock:main"]');
    await page.mouse.click(main.x, main.y);
    // The two clicks on the peek tile each sent "tile" too, before the main tile's.
    await waitCall(page, 'plugin_action', 3);
    const actions = (await calls(page, 'plugin_action')).map((c) => JSON.stringify(c.args));
    const tileAction = (tileId) => JSON.stringify({ pluginId: 'clock', tileId, action: 'tile' });
    assert(JSON.stringify(actions) === JSON.stringify([tileAction('peek'), tileAction('peek'), tileAction('main')]), actions.join('; '));
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('overlay flyout: content taller than its room is cut to the room and scrolls inside, and never measures past a window', async ({ context, base, assert }) => {
    const { page, errors } = await openRole(context, base, 'overlay');
    const words = 'word '.repeat(200_000);
    await deliver(page, 'surface-flyout', { generation: 7, tileId: 'plugin:clock:words', mode: 'pinned', preserveContent: false, content: { hover: null, flyout: words } });
    await waitCall(page, 'measure_flyout');
    const first = (await calls(page, 'measure_flyout'))[0].args.measure;
    assert(first.height >= 1 && first.height <= 16384, `first measure ${JSON.stringify(first)}`);
    await deliver(page, 'overlay-placement', { generation: 7, direction: 'up', pointerX: 10, x: 0, y: 0, maxHeight: 300 });
    await waitCall(page, 'measure_flyout', 2);
    const box = await page.evaluate(() => {
      const el = document.querySelector('.surface-flyout');
      return { h: el.getBoundingClientRect().height, scroll: el.scrollHeight, client: el.clientHeight };
    });
    const last = (await calls(page, 'measure_flyout')).at(-1).args.measure;
    assert(box.h === 300 && box.scroll > box.client && last.height === 300, `cut flyout ${JSON.stringify({ box, last })}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('overlay flyout: stale events ignored, hidden until its own placement, pinned on request, Escape closes after 160 ms', async ({ context, base, assert }) => {
    const { page, errors } = await openRole(context, base, 'overlay');
    const request = (generation, extra = {}) => ({ generation, tileId: 'plugin:clock:peek', mode: 'peek', preserveContent: false, ...extra });
    await deliver(page, 'surface-flyout', { ...request(5), content: { hover: '<p class="h">Hover</p>', flyout: '<p class="f">Full</p>' } });
    await waitCall(page, 'measure_flyout');
    await page.waitForTimeout(200);
    const measures = await calls(page, 'measure_flyout');
    const m = measures[0].args.measure;
    // One measure, taken after the content set the flyout's width (21.25rem).
    assert(measures.length === 1 && m.generation === 5 && m.width === 340 && m.height > 0 && m.pointerReserve === 0, JSON.stringify(measures.map((c) => c.args)));
    const visibility = () => page.evaluate(() => getComputedStyle(document.querySelector('.surface-flyout')).visibility);
    assert((await visibility()) === 'hidden', 'hidden before a placement');
    await deliver(page, 'overlay-placement', { generation: 4, direction: 'up', pointerX: 10, x: 30, y: 40 });
    assert((await visibility()) === 'hidden', 'another generation\'s placement is ignored');
    await deliver(page, 'overlay-placement', { generation: 5, direction: 'up', pointerX: 10, x: 30, y: 40 });
    const shown = await page.evaluate(() => {
      const el = document.querySelector('.surface-flyout');
      const r = el.getBoundingClientRect();
      return { v: getComputedStyle(el).visibility, x: r.left, y: r.top, text: el.querySelector('[data-plugin-id]').shadowRoot.textContent };
    });
    assert(shown.v === 'visible' && shown.x === 30 && shown.y === 40 && shown.text.includes('Hover'), `placed ${JSON.stringify(shown)}`);
    await deliver(page, 'surface-flyout', { ...request(4), content: { hover: 'old', flyout: 'old' } });
    assert((await page.getAttribute('.surface-flyout', 'data-flyout-generation')) === '5', 'an older flyout is ignored');
    const box = await page.locator('.surface-flyout').boundingBox();
    await page.mouse.move(box.x + 5, box.y + 5);
    await waitCall(page, 'set_overlay_pointer');
    await deliver(page, 'flyout-pin-requested', 5);
    await waitCall(page, 'pin_flyout');
    const [pin] = await calls(page, 'pin_flyout');
    assert(JSON.stringify(pin.args) === JSON.stringify({ generation: 5, replaceContent: true }), JSON.stringify(pin.args));
    await deliver(page, 'surface-flyout', request(5, { mode: 'pinned' }));
    await waitCall(page, 'measure_flyout', 2);
    const pinnedText = await page.evaluate(() => document.querySelector('.surface-flyout [data-plugin-id]').shadowRoot.textContent);
    assert(pinnedText.includes('Full') && (await visibility()) === 'hidden', 'a replacing pin draws the flyout HTML and waits for a new placement');
    await deliver(page, 'overlay-placement', { generation: 5, direction: 'up', pointerX: 10, x: 30, y: 40 });
    await page.mouse.move(box.x + box.width + 200, box.y + box.height + 200);
    await waitCall(page, 'set_overlay_pointer', 2);
    const pointer = (await calls(page, 'set_overlay_pointer')).map((c) => c.args.inside);
    // Hidden while it waits for its new placement, the flyout may report a leave in between.
    assert(pointer[0] === true && pointer.at(-1) === false && pointer.every((v, i) => i === 0 || v !== pointer[i - 1]), `pointer reports ${pointer}`);
    const t0 = await now(page);
    await page.keyboard.press('Escape');
    await waitCall(page, 'close_flyout');
    const [close] = await calls(page, 'close_flyout');
    assert(close.args.generation === 5 && close.at - t0 >= 155, `closed ${JSON.stringify(close.args)} after ${close.at - t0} ms`);
    await deliver(page, 'flyout-closed', request(5, { mode: 'pinned' }));
    await waitCall(page, 'finalize_overlay_clear');
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('overlay menu and tooltip: entries run their command and close the menu; a tooltip is text', async ({ context, base, assert }) => {
    const { page, errors } = await openRole(context, base, 'overlay');
    const items = [
      { id: 'p', label: 'Snooze', command: { type: 'plugin-action', pluginId: 'clock', tileId: 'main', action: 'snooze', value: '5' } },
      { id: 's', separator: true },
      { id: 'd', label: 'Delete', items: [{ id: 'dc', label: 'Really', danger: true, command: { type: 'remove-plugin', id: 'clock' } }] },
    ];
    await deliver(page, 'surface-menu', { generation: 8, items });
    await waitCall(page, 'measure_context_menu');
    const [measure] = await calls(page, 'measure_context_menu');
    assert(measure.args.measure.generation === 8 && measure.args.measure.inset === 8, JSON.stringify(measure.args));
    await deliver(page, 'menu-placement', { generation: 8, anchorX: 20, anchorY: 30 });
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.pv-menu')).visibility === 'visible');
    const at = await page.evaluate(() => document.querySelector('.pv-menu').getBoundingClientRect().toJSON());
    assert(at.left === 20 && at.top === 30, `menu at ${JSON.stringify(at)}`);
    const focused = () => page.evaluate(() => document.activeElement?.getAttribute('data-menu-entry'));
    assert((await focused()) === 'p', `the first entry takes the focus: ${await focused()}`);
    await page.keyboard.press('ArrowDown');
    assert((await focused()) === 'd', `the arrow skips the separator: ${await focused()}`);
    await page.keyboard.press('ArrowDown');
    assert((await focused()) === 'p', `and wraps: ${await focused()}`);
    // Hovered, the entry opens its submenu; the click that follows keeps it open.
    await page.hover('[data-menu-entry="d"]');
    await page.waitForSelector('[data-menu-entry="dc"]');
    await page.click('[data-menu-entry="d"]');
    assert(await page.$('[data-menu-entry="dc"]'), 'a click after the hover closed the submenu');
    await page.click('[data-menu-entry="dc"]');
    await waitCall(page, 'remove_plugin');
    await waitCall(page, 'close_context_menu');
    assert(JSON.stringify((await calls(page, 'close_context_menu'))[0].args) === '{"generation":8}', 'closed with its generation');
    await deliver(page, 'menu-closed', null);
    await deliver(page, 'surface-tooltip', { generation: 9, text: '<b>bold?</b>' });
    await waitCall(page, 'measure_tooltip');
    const tip = await page.evaluate(() => {
      const el = document.querySelector('.pv-tooltip');
      return { text: el.textContent, markup: el.querySelector('b') !== null, v: getComputedStyle(el).visibility };
    });
    assert(tip.text === '<b>bold?</b>' && !tip.markup && tip.v === 'hidden', JSON.stringify(tip));
    const [tm] = await calls(page, 'measure_tooltip');
    assert(tm.args.measure.generation === 9 && tm.args.measure.gap === 8 && tm.args.measure.inset === 8, JSON.stringify(tm.args));
    await deliver(page, 'tooltip-placement', { generation: 9, side: 'top', x: 0, y: 0 });
    await page.waitForFunction(() => getComputedStyle(document.querySelector('.pv-tooltip')).visibility === 'visible');
    await deliver(page, 'tooltip-closed', null);
    const flyout = { generation: 10, tileId: 'plugin:clock:peek', mode: 'pinned', preserveContent: false, content: { hover: null, flyout: '<p class="own" data-pv-tooltip="Own &lt;tip&gt;">Info</p>' } };
    await deliver(page, 'surface-flyout', flyout);
    await deliver(page, 'overlay-placement', { generation: 10, direction: 'up', pointerX: 10, x: 100, y: 200 });
    const own = await centre(page, '.surface-flyout .own');
    await page.mouse.move(own.x, own.y);
    await page.waitForSelector('.pv-own-tooltip', { timeout: 3000 });
    const drawn = await page.evaluate(() => document.querySelector('.pv-own-tooltip').textContent);
    assert(drawn === 'Own <tip>' && (await calls(page, 'open_tooltip')).length === 0, `own tooltip ${drawn}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });
}
