// Browser tests: the built front end served on a free loopback port, driven in Chromium.
import http from 'node:http';
import fs from 'node:fs';
import path from 'node:path';
import os from 'node:os';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { registerKitGalleryTests } from './kit-gallery-tests.mjs';
import { registerPluginHtmlTests } from './plugin-html-tests.mjs';
import { registerFlyoutTests } from './flyout-tests.mjs';
import { registerContainmentTests } from './containment-tests.mjs';
import { registerKitBehaviourTests } from './kit-behaviour-tests.mjs';
import { registerSettingsTests } from './settings-tests.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.resolve(here, '..', 'dist');
const chromiumPath = process.env.PLIVOR_CHROMIUM ?? '/usr/bin/chromium';

if (!fs.existsSync(path.join(dist, 'index.html'))) {
  const built = spawnSync(process.execPath, ['node_modules/vite/bin/vite.js', 'build'], { cwd: path.resolve(here, '..'), stdio: 'inherit' });
  if (built.status !== 0) process.exit(1);
}

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml' };

function serve() {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? '/', 'http://localhost');
    const file = path.resolve(dist, '.' + (url.pathname === '/' ? '/index.html' : decodeURIComponent(url.pathname)));
    if (!file.startsWith(dist + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const fakeHost = fs.readFileSync(path.join(here, 'fakeHost.js'), 'utf8');
const tests = [];
const test = (name, fn) => tests.push({ name, fn });

async function openRole(context, base, label, path = '/') {
  const page = await context.newPage();
  const errors = [];
  const scripts = [];
  page.on('pageerror', (e) => errors.push(e));
  page.on('request', (r) => {
    if (r.resourceType() === 'script') scripts.push(new URL(r.url()).pathname);
  });
  if (label) {
    await page.addInitScript(`window.__fakeHostLabel = ${JSON.stringify(label)};`);
    await page.addInitScript(fakeHost);
  }
  await page.goto(base + path);
  return { page, errors, scripts };
}

const readyCalls = (page) =>
  page.evaluate(() => window.__fakeHost.calls.filter((c) => c.command === 'surface_ready').length);

for (const [label, path] of [['bar', '/'], ['overlay', '/'], ['settings', '/'], ['settings', '/settings.html'], ['notifications', '/']]) {
  test(`the ${label} window boots and reports ready once on ${path}`, async ({ context, base, assert }) => {
    const { page, errors, scripts } = await openRole(context, base, label, path);
    await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.command === 'surface_ready'));
    const calls = await page.evaluate(() => window.__fakeHost.calls.map((c) => c.command));
    assert(calls.indexOf('get_ui_state') < calls.indexOf('surface_ready'), 'snapshot before ready');
    assert((await readyCalls(page)) === 1, 'surface_ready sent once');
    const surface = await page.evaluate(() => document.documentElement.getAttribute('data-pv-surface'));
    assert(surface === label, `data-pv-surface is ${surface}`);
    const probe = await page.evaluate(() => window.__fakeHost.calls.find((c) => c.command === 'ui_log' && c.args.message.startsWith('webview ')));
    assert(probe && probe.args.level === 'info' && typeof probe.args.fields.dialog === 'boolean', `feature probe logged: ${JSON.stringify(probe)}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
    if (path === '/settings.html') {
      // Its own page: the settings view drawn, and no script of the other windows' page loaded.
      assert(await page.evaluate(() => !!document.querySelector('#settings-title')), 'the settings view is drawn');
      assert(scripts.some((s) => /^\/assets\/settings-/.test(s)) && !scripts.some((s) => /^\/assets\/(index|fixture)-/.test(s)), `scripts: ${scripts.join(', ')}`);
    }
  });
}

test('the bar reports its geometry and input regions once per change', async ({ context, base, assert }) => {
  const { page, errors } = await openRole(context, base, 'bar');
  const sent = (command) => page.evaluate((c) => window.__fakeHost.calls.filter((x) => x.command === c).map((x) => x.args), command);
  await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.command === 'set_bar_geometry'));
  await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.command === 'surface_ready'));
  const box = await page.evaluate(() => {
    const r = document.querySelector('[data-bar-dock]').getBoundingClientRect();
    return { x: Math.floor(r.left), y: Math.floor(r.top), w: Math.ceil(r.width), h: Math.ceil(r.height), view: window.innerHeight };
  });
  const geometry = (await sent('set_bar_geometry')).at(-1);
  // The dock as measured, its place against the window the report asks for: a bottom dock keeps
  // its distance to the window's bottom, whatever height the window has while the page measures.
  const { x, w, h } = geometry.rect;
  assert(JSON.stringify({ x, w, h }) === JSON.stringify({ x: box.x, w: box.w, h: box.h }) &&
    geometry.surface.height - geometry.rect.y === box.view - box.y, `rect ${JSON.stringify(geometry)} for ${JSON.stringify(box)}`);
  assert(geometry.position === 'bottom' && geometry.surface.width === 1280, `position and full width: ${JSON.stringify(geometry)}`);
  // The fake host's layout keeps a margin of 8 pixels. A bottom dock lies the margin above the
  // window's bottom; the window holds it, the margin and one free row above it (the frame mark).
  assert(box.y + box.h + 8 === box.view, `the dock lies the margin above the window's bottom: ${JSON.stringify(box)}`);
  assert(geometry.surface.height === Math.min(760, box.h + 8 + 1), `the dock, the margin below it and the mark's row: ${JSON.stringify(geometry)}`);
  const shape = (await sent('set_input_shape')).at(-1);
  assert(shape.rects.some((r) => r.x === box.x - 1 && r.y === box.y - 1 && r.w === box.w + 2 && r.h === box.h + 2), `dock region: ${JSON.stringify(shape)}`);
  const counts = async () => [(await sent('set_bar_geometry')).length, (await sent('set_input_shape')).length];
  const before = await counts();
  await page.evaluate(() => document.body.setAttribute('data-unrelated', '1'));
  await page.waitForTimeout(300);
  assert(JSON.stringify(await counts()) === JSON.stringify(before), `nothing sent when unchanged: ${before} then ${await counts()}`);
  await page.evaluate(() => { document.querySelector('[data-bar-dock]').style.height = '70px'; });
  await page.waitForFunction((n) => window.__fakeHost.calls.filter((c) => c.command === 'set_bar_geometry').length > n, before[0]);
  const grown = (await sent('set_bar_geometry')).at(-1);
  assert(grown.rect.h === 70 && grown.surface.height === 79, `the grown dock, its margin and the mark's row: ${JSON.stringify(grown)}`);
  assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
});

// A window sized to a report measured before the font settled is narrower than the hint: the
// hint stays one line (and the next report asks for its width) rather than wrapping to fit.
test('the empty bar shows its no-shortcuts hint on one line', async ({ context, base, assert }) => {
  const { page, errors } = await openRole(context, base, 'bar');
  await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.command === 'set_bar_geometry'));
  await page.setViewportSize({ width: 240, height: 720 });
  const hint = await page.evaluate(() => {
    const span = [...document.querySelectorAll('[data-shortcut-zone] span')].find((s) => s.textContent === 'No shortcuts pinned yet');
    if (!span) return null;
    const range = document.createRange();
    range.selectNodeContents(span);
    const lines = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
    return { lines: lines.size, width: span.getBoundingClientRect().width };
  });
  assert(hint !== null, 'the hint is on the bar');
  assert(hint.lines === 1, `the hint takes ${hint.lines} lines at ${hint.width} px`);
  assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
});

test('the browser preview boots without a host and themes from the inline settings', async ({ context, base, assert }) => {
  const { page, errors } = await openRole(context, base, null);
  await page.waitForSelector('[data-bar-dock]');
  const token = (name) => page.evaluate((n) => document.documentElement.style.getPropertyValue(n), name);
  assert((await token('--pv-bar-bg')) === '#151617', 'default theme applied at start');
  await page.click('[data-testid="settings-button"]');
  await page.click('.settings-subnav-item[data-route="bar/themes"]');
  await page.click('[data-theme-name="paper"] .settings-theme-choose');
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--pv-bar-bg') === '#f4f2ed');
  assert((await token('--pv-accent')) === '#2f5fa8', 'paper accent applied');
  assert((await page.getAttribute('[data-theme-name="paper"] .settings-theme-choose', 'aria-pressed')) === 'true', 'paper marked active');
  await page.click('[data-theme-name="terminal"] .settings-theme-choose');
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue('--pv-bar-bg') === '#0c0d0c');
  assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
});

test('capture hooks expand a scrolling element and restore every inline style', async ({ context, base, assert }) => {
  const { page } = await openRole(context, base, 'bar');
  await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.command === 'surface_ready'));
  const before = await page.evaluate(() => {
    const panel = document.createElement('div');
    panel.setAttribute('data-capture', 'panel');
    panel.style.cssText = 'height: 80px; overflow-y: auto; width: 200px; max-height: 90px !important';
    const inner = document.createElement('div');
    inner.style.cssText = 'height: 40px; overflow: auto';
    inner.innerHTML = '<div style="height: 300px">tall</div>';
    panel.append(inner, Object.assign(document.createElement('div'), { style: 'height: 400px' }));
    document.body.append(panel);
    return { panel: panel.getAttribute('style'), inner: inner.getAttribute('style'), html: document.documentElement.getAttribute('style'), body: document.body.getAttribute('style') };
  });
  await page.evaluate(() => window.__fakeHost.deliver('bar-capture', { id: 1, target: 'panel' }));
  await page.waitForFunction(() => window.__fakeHost.calls.some((c) => c.command === 'bar_reply'));
  const reply = await page.evaluate(() => window.__fakeHost.calls.find((c) => c.command === 'bar_reply').args.reply);
  assert(reply.id === 1 && reply.expanded === true, `reply ${JSON.stringify(reply)}`);
  assert(reply.rect.h >= 700, `rect covers the content: ${reply.rect.h}`);
  assert(reply.clipped === false, 'nothing clipped after expansion');
  assert(reply.targets.includes('panel') && reply.targets.includes('bar'), `targets ${reply.targets}`);
  await page.evaluate(() => window.__fakeHost.deliver('bar-capture-release', 1));
  const after = await page.evaluate(() => {
    const panel = document.querySelector('[data-capture="panel"]');
    return { panel: panel.getAttribute('style'), inner: panel.firstElementChild.getAttribute('style'), html: document.documentElement.getAttribute('style'), body: document.body.getAttribute('style') };
  });
  for (const key of Object.keys(before)) assert(after[key] === before[key], `${key} style restored: ${after[key]} vs ${before[key]}`);
  await page.evaluate(() => window.__fakeHost.deliver('bar-capture', { id: 2, target: 'nowhere' }));
  await page.waitForFunction(() => window.__fakeHost.calls.filter((c) => c.command === 'bar_reply').length === 2);
  const missing = await page.evaluate(() => window.__fakeHost.calls.filter((c) => c.command === 'bar_reply')[1].args.reply);
  assert(missing.error === 'unknown-target' && !missing.targets.includes('nowhere') && missing.targets.includes('panel'), `unknown target ${JSON.stringify(missing)}`);
});

registerKitGalleryTests(test);
registerPluginHtmlTests(test);
registerFlyoutTests(test);
registerContainmentTests(test);
registerKitBehaviourTests(test);
registerSettingsTests(test);

const server = await serve();
const base = `http://127.0.0.1:${server.address().port}`;
const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'plivor-chromium-'));
let passed = 0;
let failed = 0;
let context;
try {
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: chromiumPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  // PLIVOR_BROWSER_ONLY=<text> runs the tests whose name holds the text.
  const only = process.env.PLIVOR_BROWSER_ONLY;
  for (const { name, fn } of tests.filter((t) => !only || t.name.includes(only))) {
    const assert = (ok, message) => {
      if (!ok) throw new Error(message);
    };
    try {
      await fn({ context, base, assert });
      passed++;
      console.log(`  ok   ${name}`);
    } catch (e) {
      failed++;
      console.log(`  FAIL ${name}\n       ${e?.stack ?? e}`);
    }
    for (const page of context.pages()) await page.close().catch(() => {});
  }
} catch (e) {
  failed++;
  console.log(`  FAIL browser start\n       ${e?.stack ?? e}`);
} finally {
  await context?.close().catch(() => {});
  server.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
}
console.log(`shell-tests: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
