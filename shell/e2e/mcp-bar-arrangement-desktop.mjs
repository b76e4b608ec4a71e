// The bar's arrangement on the real screen (started by app/surfaces/tests/bar_arrangement_desktop_test.sh):
// each layout setting changed on the running bar through settings_set, the screen compared before
// and after, the drawn bar (the window's shape), the window, the strut and the parts the bar
// reports checked for what the setting says; the solo bar's other zone opened and photographed
// through bar_ui_state and bar_screenshot; the divider dragged with xdotool and the ratio read back from config.json; a
// tile taller than the bar; a bar growing and shrinking in width and in height, and its other zone
// sliding out and back, sampled for black frames; and every built-in theme activated. With
// "restart" as the last argument it checks a restarted bar against the settings the live run left.
//
//   node e2e/mcp-bar-arrangement-desktop.mjs <mcp port> <data folder> <bar window> <proxy window> <shots folder> [restart]
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { connectWhenListening, drawnOf, strutOf, until, xOut as x } from './mcp-e2e.mjs';

const [port, data, barWindow, proxyWindow, shots, mode] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
  else console.log('ok', what.split(':')[0]);
};
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const strut = () => strutOf(proxyWindow);
const frame = () => {
  const info = x('xwininfo', '-id', barWindow);
  const n = (re) => Number(info.match(re)?.[1] ?? NaN);
  return { x: n(/Absolute upper-left X: +(-?\d+)/), y: n(/Absolute upper-left Y: +(-?\d+)/), w: n(/Width: (\d+)/), h: n(/Height: (\d+)/) };
};
const drawn = () => drawnOf(barWindow);
// The middle of the bar's rows in the page, to tell its upper row from its lower one.
const barMiddle = async () => {
  const bar = await rectOf('bar');
  return bar.error ? NaN : bar.y + bar.h / 2;
};
const config = () => JSON.parse(readFileSync(join(data, 'config.json'), 'utf8'));
const client = new Client({ name: 'plivor-arrangement-test', version: '0.0.0' });
async function call(name, args) {
  try {
    return await client.callTool({ name, arguments: args });
  } catch (e) {
    return { error: { code: e?.code, message: String(e?.message ?? e) } };
  }
}
// A subject's css rect from the notes of its screenshot, and the targets the bar names.
async function rectOf(target) {
  const shot = await call('bar_screenshot', { target });
  const notes = shot.content?.[1]?.text ?? '';
  const m = notes.match(/\ncss rect: (\d+)x(\d+) at \((-?\d+), (-?\d+)\)/);
  const targets = (notes.match(/\navailable targets: (.*)$/)?.[1] ?? '').split(', ');
  return m ? { w: Number(m[1]), h: Number(m[2]), x: Number(m[3]), y: Number(m[4]), targets, png: shot.content?.[0]?.data } : { error: shot.error ?? notes, targets };
}
// The bar has stopped changing: two reads 400 ms apart of its window, its drawn part and the
// strut agree.
async function settled() {
  let last = '';
  for (let i = 0; i < 40; i++) {
    const now = JSON.stringify([frame(), drawn(), strut()]);
    if (now === last) return;
    last = now;
    await sleep(400);
  }
}
// The screen's strip where the bar lies, as a PNG file; and whether two of them differ.
let shotCount = 0;
function screenStrip(name) {
  const file = join(shots, `${String(++shotCount).padStart(2, '0')}-${name}.png`);
  x('import', '-window', 'root', file);
  return file;
}
const differs = (a, b) => {
  try {
    execFileSync('compare', ['-metric', 'AE', a, b, 'null:'], { stdio: ['ignore', 'ignore', 'pipe'] });
    return false;  // status 0: the same pixels
  } catch (e) {
    return e.status === 1;
  }
};
async function set(path, value) {
  const r = await call('settings_set', { path, value });
  check(r.structuredContent?.message?.startsWith(`"${path}" updated`), `settings_set ${path}: ${JSON.stringify(r).slice(0, 200)}`);
  await sleep(300);
  await settled();
}
const near = (got, want, by) => Math.abs(got - want) <= by;
// The divider's place: the first zone's share of the width both zones and the divider take.
async function dividerShare() {
  const [first, divider, second] = [await rectOf('zone:shortcuts'), await rectOf('divider'), await rectOf('zone:plugins')];
  if (first.error || divider.error || second.error) return NaN;
  return (divider.x + divider.w / 2 - first.x) / (second.x + second.w - first.x);
}

try {
  await connectWhenListening(client, port, (url) => new StreamableHTTPClientTransport(url));
  await settled();
  const screen = { w: 1920, h: 1080 };

  if (mode === 'restart') {
    // The live run left two rows at the top, at most 1000 px wide.
    const c = config().layout;
    check(c.variant === 'rows' && c.position === 'top' && c.maxWidth === 1000, `saved layout ${JSON.stringify(c)}`);
    const f = frame();
    const d = drawn();
    const s = strut();
    check(f.y === 0 && f.w === 1000 + 2 * c.margin && near(f.x, (screen.w - f.w) / 2, 1), `restarted: two rows at the top, 1000 px wide: ${JSON.stringify(f)}`);
    check(d.y === c.margin && d.w === 1000 && near(d.x, (screen.w - d.w) / 2, 1), `restarted: the drawn bar at the top, 1000 px wide: ${JSON.stringify(d)}`);
    check(s[2] === d.h + c.margin && s[8] === d.x && s[9] === d.x + 999, `restarted: strut ${s} for the bar drawn at ${JSON.stringify(d)}`);
    // The primary zone's row lies against the edge.
    const row = await rectOf('plugin:tall:main');
    const upper = !row.error && row.y < (await barMiddle());
    check(upper === (c.primaryZone === 'plugins'), `restarted: the ${c.primaryZone} row against the top edge: ${JSON.stringify({ ...row, png: undefined })}`);
  } else {
    // A new user's bar, full width, split: one row the margin above the edge, the strut as thick
    // as the drawn bar and the margin, as wide as the dock; the window spans the screen.
    const margin = config().layout.margin;
    let f = frame();
    let d = drawn();
    let s = strut();
    // One row's reservation: the drawn bar and the margin.
    const one = d.h + margin;
    // The drawn bar sits the margin from the edge and from both sides, the strut over its columns.
    const fullAtBottom = () => d.x === margin && d.w === screen.w - 2 * margin && d.y + d.h + margin === screen.h && s[10] === d.x && s[11] === d.x + d.w - 1;
    check(f.w === screen.w && d.h > 0 && s[3] === one && fullAtBottom() && s[11] === screen.w - margin - 1, `split: ${JSON.stringify(f)} drawn ${JSON.stringify(d)} strut ${s}`);
    check(near(await dividerShare(), 0.5, 0.03), `split divides at the middle: ${await dividerShare()}`);
    let before = screenStrip('split');

    // Each setting changes the screen and does what it says; a table of setting, value and check.
    const cases = [
      ['layout.dividerRatio', 0.15, async () => near(await dividerShare(), 0.15, 0.03)],
      ['layout.dividerRatio', 0.85, async () => near(await dividerShare(), 0.85, 0.03)],
      ['layout.variant', 'rows', async () => {
        [f, d, s] = [frame(), drawn(), strut()];
        const tiles = await rectOf('plugin:tall:main');
        // Two rows reserve two rows; the tiles' row, the primary one, lies against the edge.
        return d.h + margin >= 2 * one - 12 && s[3] === d.h + margin && fullAtBottom() && tiles.y > (await barMiddle()) &&
               (await rectOf('divider')).error !== undefined;
      }],
      ['layout.primaryZone', 'shortcuts', async () => (await rectOf('plugin:tall:main')).y < (await barMiddle())],
      ['layout.variant', 'solo', async () => {
        [f, d, s] = [frame(), drawn(), strut()];
        const tiles = await rectOf('plugin:tall:main');
        return d.h + margin === one && s[3] === one && fullAtBottom() && tiles.error !== undefined && !tiles.targets.includes('overlay');
      }],
      // At most 800 px, centred, the strut over the dock's columns only; the window the dock and
      // its margins.
      ...[['layout.maxWidth', 800], ['layout.width', 'auto'], ['layout.width', 'full']].map(([path, value]) => [path, value, async () => {
        [f, d, s] = [frame(), drawn(), strut()];
        const centred = near(d.x, (screen.w - d.w) / 2, 1) && d.y + d.h + margin === screen.h && s[10] === d.x && s[11] === d.x + d.w - 1;
        // An auto-width bar is as wide as its content, here less than the largest width.
        if (value === 'auto') return d.w < 800 && centred;
        return d.w === 800 && centred && f.w === 800 + 2 * margin && near(f.x, (screen.w - f.w) / 2, 1);
      }]),
      ['layout.maxWidth', 2400, async () => {
        [f, d, s] = [frame(), drawn(), strut()];
        return f.w === screen.w && fullAtBottom() && s[11] === screen.w - margin - 1;
      }],
    ];
    for (const [path, value, holds] of cases) {
      await set(path, value);
      const after = screenStrip(`${path}-${value}`);
      check(differs(before, after), `${path} ${value} changes the screen`);
      check(await holds(), `${path} ${value}: frame ${JSON.stringify(frame())} drawn ${JSON.stringify(drawn())} strut ${strut()}`);
      before = after;
    }

    // Samples the bar's strip for black frames for 8 s while `step(i)` changes the bar twice a second.
    const blackWhile = async (step, name, file) => {
      const sampling = new Promise((resolve) => {
        const sampler = spawn('python3', [new URL('../../app/surfaces/tests/black_frames.py', import.meta.url).pathname, String(screen.h - 2 * one - 20), String(2 * one + 20), '8', '200', join(shots, `black-frame-${file}.ppm`)]);
        let out = '';
        sampler.stdout.on('data', (d) => (out += d));
        sampler.on('close', () => resolve(out.trim().split(' ').map(Number)));
      });
      for (let i = 0; i < 16; i++) {
        await step(i);
        await sleep(500);
      }
      const [frames, blackFrames, mostBlack] = await sampling;
      check(frames > 100 && blackFrames === 0, `${name}, ${frames} frames sampled, ${blackFrames} with black (at most ${mostBlack} pixels)`);
      await settled();
    };

    // The solo bar's other zone: opened, photographed and closed through the tools; it covers
    // windows for a moment and reserves nothing more.
    const opened = await call('bar_ui_state', { action: 'open_overlay' });
    check(/^applied\. screenshot targets now available: .*\boverlay\b/.test(opened.content?.[0]?.text ?? ''), `open_overlay: ${JSON.stringify(opened)}`);
    await settled();
    const overlay = await rectOf('overlay');
    [f, d] = [frame(), drawn()];
    check(!overlay.error && overlay.h >= one - 12 && overlay.w > 400 && overlay.png, `overlay photographed: ${JSON.stringify({ ...overlay, png: undefined })}`);
    if (overlay.png) writeFileSync(join(shots, 'overlay.png'), Buffer.from(overlay.png, 'base64'));
    // Drawn above the bar's row, inside the window.
    check(d.h + margin >= 2 * one - 12 && d.y + d.h + margin === screen.h && d.y >= f.y && strut()[3] === one,
          `the slid-out row grows the drawn bar, not the strut: ${JSON.stringify(f)} drawn ${JSON.stringify(d)} ${strut()}`);
    check(!(await rectOf('plugin:tall:main')).error, 'the slid-out row holds the tiles');
    const closed = await call('bar_ui_state', { action: 'close_overlay' });
    check(!/\boverlay\b/.test(closed.content?.[0]?.text ?? 'overlay'), `close_overlay: ${JSON.stringify(closed)}`);
    await settled();
    check(drawn().h + margin === one && strut()[3] === one, `closed again: ${JSON.stringify(drawn())} ${strut()}`);
    // The gesture: the toggle at the bar's end opens it too, and a second click closes it.
    const toggle = () => {
      d = drawn();
      // The toggle sits just before the settings button at the end of the bar's own row, the
      // lowest one.
      x('xdotool', 'mousemove', String(d.x + d.w - 47), String(d.y + d.h - Math.round((one - margin) / 2)), 'click', '1');
    };
    toggle();
    check(await until(async () => !(await rectOf('overlay')).error), 'the toggle slides the other zone out');
    await settled();
    toggle();
    check(await until(async () => (await rectOf('overlay')).error !== undefined), 'a second click slides it back');
    x('xdotool', 'mousemove', '960', '400');
    // Opened and closed twice a second, it shows nothing but the bar either.
    await blackWhile((i) => call('bar_ui_state', { action: i % 2 ? 'close_overlay' : 'open_overlay' }), 'the other zone sliding out and back', 'overlay');

    // The divider, dragged along the bar, writes the ratio.
    await set('layout.variant', 'split');
    await set('layout.dividerRatio', 0.5);
    const [first, divider, second] = [await rectOf('zone:shortcuts'), await rectOf('divider'), await rectOf('zone:plugins')];
    f = frame();
    const y = String(f.y + divider.y + Math.round(divider.h / 2));
    const from = f.x + divider.x + Math.round(divider.w / 2);
    const to = f.x + first.x + Math.round(0.3 * (second.x + second.w - first.x));
    x('xdotool', 'mousemove', String(from), y, 'mousedown', '1');
    for (const step of [0.25, 0.5, 0.75, 1]) {
      x('xdotool', 'mousemove', String(Math.round(from + (to - from) * step)), y);
      await sleep(60);
    }
    x('xdotool', 'mouseup', '1');
    x('xdotool', 'mousemove', '960', '400');
    check(await until(() => near(config().layout.dividerRatio, 0.3, 0.03)), `dragged to 0.3: ${config().layout.dividerRatio}`);
    await settled();
    check(near(await dividerShare(), config().layout.dividerRatio, 0.03), 'the bar shows the ratio it wrote');

    // A tile taller than the bar: its row grows to hold it, and the strut with it, up to twice the bar.
    writeFileSync(join(data, 'plugins/tall/tile.txt'), '40 70\n');
    check(await until(() => drawn().h + margin > one + 20), `a tall tile grows the bar: ${JSON.stringify(drawn())}`);
    await settled();
    const tall = await rectOf('plugin:tall:main');
    check(!tall.error && tall.h >= 70 && strut()[3] === drawn().h + margin, `the tall tile is whole: ${JSON.stringify({ ...tall, png: undefined })} drawn ${JSON.stringify(drawn())} strut ${strut()}`);
    writeFileSync(join(data, 'plugins/tall/tile.txt'), '40 400\n');
    check(await until(() => drawn().h === 2 * (one - margin) && strut()[3] === drawn().h + margin),
          `bounded at twice the bar: ${JSON.stringify(drawn())} strut ${strut()}`);
    writeFileSync(join(data, 'plugins/tall/tile.txt'), '40 20\n');
    check(await until(() => drawn().h + margin === one && strut()[3] === one), `and back: ${JSON.stringify(drawn())} strut ${strut()}`);

    // A bar that grows and shrinks shows nothing but the bar while it does: no frame with a black
    // part of its window, while a tile changes its width twice a second, then its height.
    const resizing = (sizes) => (i) => writeFileSync(join(data, 'plugins/tall/tile.txt'), sizes[i % sizes.length] + '\n');
    await blackWhile(resizing(['40 70', '40 20', '40 400', '40 20']), 'growing and shrinking in height', 'height');
    await set('layout.width', 'auto');
    await set('layout.dividerRatio', 0.5);
    await blackWhile(resizing(['300 20', '40 20', '160 20', '40 20']), 'growing and shrinking in width', 'width');
    await blackWhile(resizing(['40 70', '300 20', '160 400', '40 20']), 'growing and shrinking in both', 'both');
    writeFileSync(join(data, 'plugins/tall/tile.txt'), '40 20\n');
    await settled();

    // Each built-in theme gives the bar the arrangement its settings (and its miniature) say.
    for (const theme of ['default', 'paper', 'terminal', 'topbar']) {
      await set('theme', theme);
      const t = JSON.parse(readFileSync(new URL(`../../resources/themes/${theme}.json`, import.meta.url), 'utf8')).settings;
      const top = t['layout.position'] === 'top';
      const full = t['layout.width'] === 'full';
      const m = t['layout.margin'];
      // A theme's font can change the bar's height once more after it settled; the strut follows.
      // The window lies against the edge, the drawn bar the margin from it, the strut over both.
      const atEdge = () => {
        [f, d, s] = [frame(), drawn(), strut()];
        const [from, to] = top ? [s[8], s[9]] : [s[10], s[11]];
        const placed = top ? f.y === 0 && d.y === m && s[2] === d.h + m : f.y + f.h === screen.h && d.y + d.h + m === screen.h && s[3] === d.h + m;
        return d.h > 0 && placed && from === d.x && to === d.x + d.w - 1;
      };
      await until(atEdge, 10000);
      const share = await dividerShare();
      check(atEdge(), `${theme}: at its edge ${JSON.stringify(f)} drawn ${JSON.stringify(d)} ${s}`);
      check(f.w === screen.w && (full ? d.x === m && d.w === screen.w - 2 * m : d.w < screen.w - 2 * m && near(d.x, (screen.w - d.w) / 2, 1)),
            `${theme}: width ${t['layout.width']} ${JSON.stringify(f)} drawn ${JSON.stringify(d)}`);
      check(near(share, t['layout.dividerRatio'], 0.03), `${theme}: divided at ${t['layout.dividerRatio']}: ${share}`);
      check(near(top ? (await rectOf('bar')).y : f.h - (await rectOf('bar')).y - (await rectOf('bar')).h, t['layout.margin'], 1), `${theme}: margin ${t['layout.margin']}`);
      screenStrip(`theme-${theme}`);
    }

    // What the restart checks.
    await set('layout.variant', 'rows');
    await set('layout.position', 'top');
    await set('layout.width', 'full');
    await set('layout.maxWidth', 1000);
    screenStrip('before-restart');
  }
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  await client.close().catch(() => {});
}
for (const f of failures) console.log('FAIL', f);
console.log(`failures: ${failures.length}`);
process.exit(failures.length ? 1 : 0);
