// The kit in WebKitGTK: each gallery section through `plivor-dev web-shot` (run it under
// xvfb-run), whose --eval repeats the key measures of the Chromium tests; also the command's
// failures. Usage: node kit-gallery-webshot.mjs <plivor-dev> [shots folder, kept when given]
// [--part=kit|command|plugin]: the kit's measures and screenshots, the command's own cases, or
// the plugin renderer's in-page check; all when no part is named.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { buildKitGallery, serveFolder } from './kit-gallery-serve.mjs';
import { expectations } from './kit-gallery-expect.mjs';
import { behaviourProblems } from './kit-behaviour-expect.mjs';

const args = process.argv.slice(2);
const [tool, keptShots] = args.filter((a) => !a.startsWith('--'));
const part = args.find((a) => a.startsWith('--part='))?.slice('--part='.length);
if (!tool) {
  console.error('usage: node kit-gallery-webshot.mjs <plivor-dev> [shots folder]');
  process.exit(2);
}
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'plivor-web-shot-'));
const shots = keptShots ? path.resolve(keptShots) : path.join(work, 'shots');
fs.mkdirSync(shots, { recursive: true });

function webShot(args) {
  return new Promise((resolve) => {
    const started = Date.now();
    const child = spawn(tool, ['web-shot', ...args], { stdio: ['ignore', 'pipe', 'pipe'] });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (d) => (stdout += d));
    child.stderr.on('data', (d) => (stderr += d));
    child.on('close', (code) => resolve({ code, stdout: stdout.trim(), stderr, seconds: (Date.now() - started) / 1000 }));
  });
}

// Width and height from a PNG's header, null when the bytes are no PNG.
function pngSize(file) {
  if (!fs.existsSync(file)) return null;
  const b = fs.readFileSync(file);
  if (b.length < 24 || b.toString('latin1', 1, 4) !== 'PNG') return null;
  return { width: b.readUInt32BE(16), height: b.readUInt32BE(20) };
}

const SIZE = { width: 1100, height: 900 };
const checks = [];
let currentPart = 'kit';
const check = (name, fn) => {
  if (!part || part === currentPart) checks.push({ name, fn });
};

let base = '';
const sectionUrl = (section) => `${base}/kit-gallery.html?section=${section}`;

const SECTIONS = [
  ['rhythm', expectations.rhythm],
  ['layout', expectations.layoutWide],
  ['buttons', expectations.buttons],
  ['choices', expectations.choices],
  ['range', expectations.range],
  ['tile', expectations.tile],
  ['fields', expectations.fields],
  ['surfaces', expectations.surfaces],
  ['overlays', expectations.overlays],
  ['charts', expectations.charts],
];
const EXPECT = Object.fromEntries(SECTIONS);

// A few sections per web view keeps each page small enough to settle well inside the command's
// limit on a loaded machine; the groups run side by side.
const GROUPS = [['rhythm', 'layout', 'buttons', 'choices', 'range'], ['tile', 'fields', 'charts'], ['surfaces', 'overlays']];
for (const group of GROUPS) {
  check(`${group.join(', ')}: measure as the kit specifies, one shared sheet per root`, async () => {
    const png = path.join(shots, `measured-${group[0]}.png`);
    // Some measures wait for the panels' entrances to finish, so each is awaited.
    const r = await webShot([sectionUrl(group.join(',')), png, '--size', `${SIZE.width}x${SIZE.height}`, '--eval',
      `(async () => { const measures = {}; for (const s of ${JSON.stringify(group)}) measures[s] = await kitGallery.measure(s); return { measures, adoption: kitGallery.adoption() }; })()`]);
    if (r.code !== 0) return [`exit ${r.code}: ${r.stderr.split('\n')[0]}`];
    const { measures: m, adoption: a } = JSON.parse(r.stdout);
    const problems = group.flatMap((section) => EXPECT[section](m[section]).map((p) => `${section}: ${p}`));
    if (!(a.roots > 0 && a.counts.every((n) => n === 2) && a.shared && a.styleElements === 0)) problems.push(`adoption ${JSON.stringify(a)}`);
    const size = pngSize(png);
    if (!size || size.width !== SIZE.width || size.height !== SIZE.height) problems.push(`the PNG is the view's size: ${JSON.stringify(size)}`);
    return problems;
  });
}

check('kit behaviours: sorting, clocks and one-time codes measure as in Chromium', async () => {
  const png = path.join(shots, 'kit-behaviours.png');
  const r = await webShot([`${base}/plugin-html.html`, png, '--size', '900x700', '--eval', 'window.pluginPage.kitCheck()']);
  if (r.code !== 0) return [`exit ${r.code}: ${r.stderr.split('\n')[0]}`];
  return behaviourProblems(JSON.parse(r.stdout));
});

// With a folder to keep them in, one screenshot per section to look at.
if (keptShots) {
  for (const section of [...SECTIONS.map(([s]) => s), 'disclosure']) {
    check(`${section}: screenshot`, async () => {
      const r = await webShot([sectionUrl(section), path.join(shots, `${section}.png`), '--size', `${SIZE.width}x1700`]);
      return r.code === 0 ? [] : [`exit ${r.code}: ${r.stderr.split('\n')[0]}`];
    });
  }
}

currentPart = 'command';
check('without an expression it prints nothing and still writes the PNG', async () => {
  const png = path.join(shots, 'text.png');
  const r = await webShot([sectionUrl('text'), png, '--size', '1250x760']);
  return [
    ...(r.code === 0 && r.stdout === '' ? [] : [`exit ${r.code}, printed ${JSON.stringify(r.stdout)}`]),
    ...(pngSize(png)?.width === 1250 ? [] : ['no 1250px PNG']),
  ];
});

check('a page that answers 404 is an error and writes no PNG', async () => {
  const png = path.join(work, 'missing.png');
  const r = await webShot([`${base}/no-such-page.html`, png]);
  return r.code === 1 && /^error: cannot load .*404/.test(r.stderr) && !fs.existsSync(png) ? [] : [`exit ${r.code}: ${r.stderr.split('\n')[0]}`];
});

check('an expression that never settles ends after 20 s', async () => {
  const r = await webShot([sectionUrl('tile'), path.join(work, 'never.png'), '--eval', 'new Promise(() => {})']);
  return r.code === 1 && r.stderr.startsWith('error: no result after 20 s') && r.seconds >= 19.5 && r.seconds < 40
    ? []
    : [`exit ${r.code} after ${r.seconds} s: ${r.stderr.split('\n')[0]}`];
});

check('a throwing expression is an error', async () => {
  const r = await webShot([sectionUrl('tile'), path.join(work, 'throws.png'), '--eval', '(() => { throw new Error("boom"); })()']);
  return r.code === 1 && /^error: the expression failed: .*boom/.test(r.stderr) ? [] : [`exit ${r.code}: ${r.stderr.split('\n')[0]}`];
});

currentPart = 'plugin';
check('plugin content: hostile markup runs nothing, forms validate natively, the same HTML keeps state', async () => {
  const png = path.join(shots, 'plugin-content.png');
  const r = await webShot([`${base}/plugin-html.html`, png, '--size', '900x1400', '--eval', 'window.pluginPage.selfCheck()']);
  if (r.code !== 0) return [`exit ${r.code}: ${r.stderr.split('\n')[0]}`];
  const c = JSON.parse(r.stdout);
  const problems = [];
  if (c.pwned !== null || c.navigated) problems.push(`script ran or navigated: ${JSON.stringify(c)}`);
  if (!c.benign || !c.pathsInside || !c.adopted) problems.push(`content, asset paths or kit sheet: ${JSON.stringify(c)}`);
  if (c.invalidSent !== 0 || c.sent.join(' ') !== 'save:Graz save:Graz') problems.push(`form actions: ${JSON.stringify(c)}`);
  if (!c.detailsOpen) problems.push('the same HTML closed an open details');
  return problems;
});

if (checks.length === 0) {
  console.error(`no checks in part ${part}; the parts are kit, command and plugin`);
  process.exit(2);
}
let passed = 0;
let failed = 0;
const dist = path.join(work, 'gallery');
try {
  await buildKitGallery(dist);
  const served = await serveFolder(dist);
  base = served.base;
  // A few web views at a time; the 20 s case starts first and runs beside the others.
  const queue = [...checks].sort((x, y) => Number(y.name.includes('20 s')) - Number(x.name.includes('20 s')));
  const run = async () => {
    for (let next = queue.shift(); next; next = queue.shift()) {
      let problems;
      try {
        problems = await next.fn();
      } catch (e) {
        problems = [String(e?.stack ?? e)];
      }
      if (problems.length === 0) {
        passed++;
        console.log(`  ok   ${next.name}`);
      } else {
        failed++;
        console.log(`  FAIL ${next.name}\n       ${problems.join('\n       ')}`);
      }
    }
  };
  await Promise.all([run(), run(), run()]);
  served.server.close();
} catch (e) {
  failed++;
  console.log(`  FAIL gallery build\n       ${e?.stack ?? e}`);
} finally {
  fs.rmSync(work, { recursive: true, force: true });
}
console.log(`web-shot: ${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
