// The theme, font and shortcut tools and app_search as a new user meets them: the official MCP
// client from npm against the real `plivor-dev mcp-serve` with a fresh HOME, fixture desktop
// entries and a fixture font folder, every answer checked against the tool's output schema.
//   node theme_shortcut_tools_e2e.mjs <plivor-dev> <shell folder holding node_modules>
import { execFileSync } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';

const [plivorDev, shellDir] = process.argv.slice(2);
const require = createRequire(resolve(shellDir, 'package.json'));
const load = (name) => import(require.resolve(name));
const { Client } = await load('@modelcontextprotocol/sdk/client/index.js');
const { StreamableHTTPClientTransport } = await load('@modelcontextprotocol/sdk/client/streamableHttp.js');
const Ajv2020 = (await load('ajv/dist/2020.js')).default;
const { serveMcp } = await import(resolve(shellDir, 'e2e', 'mcp-e2e.mjs'));

const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
const withTimeout = (promise, ms, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} timed out`)), ms))]);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fresh HOME with two desktop entries, and a data folder of fonts holding two DejaVu families.
const home = mkdtempSync(join(tmpdir(), 'plivor-theme-shortcut-'));
const data = join(home, '.plivor');
const apps = join(home, 'share', 'applications');
const fonts = join(home, 'xdg', 'fonts');
mkdirSync(apps, { recursive: true });
mkdirSync(fonts, { recursive: true });
for (const f of ['DejaVuSans.ttf', 'DejaVuSansMono.ttf']) copyFileSync(join('/usr/share/fonts/truetype/dejavu', f), join(fonts, f));
const marker = join(home, 'launched.txt');
const recorder = join(home, 'record.sh');
writeFileSync(recorder, `#!/bin/sh\nprintf '%s\\n' "$@" > '${marker}'\n`);
chmodSync(recorder, 0o755);
writeFileSync(join(apps, 'notes.desktop'),
  `[Desktop Entry]\nType=Application\nName=Scribble\nComment=Write a note\nExec=${recorder} --flag "two words" %U\n`);
writeFileSync(join(apps, 'top.desktop'), '[Desktop Entry]\nType=Application\nName=Top\nExec=top\nTerminal=true\n');
// The desktop's terminal, first on PATH, records how it was asked to run a terminal app.
const bin = join(home, 'bin');
const terminalMarker = join(home, 'terminal.txt');
mkdirSync(bin);
writeFileSync(join(bin, 'x-terminal-emulator'), `#!/bin/sh\nprintf '%s\\n' "$@" > '${terminalMarker}'\n`);
chmodSync(join(bin, 'x-terminal-emulator'), 0o755);
writeFileSync(join(home, 'fonts.conf'),
  `<?xml version="1.0"?>\n<fontconfig><dir>${fonts}</dir><cachedir>${join(home, 'fc-cache')}</cachedir></fontconfig>\n`);
const env = {
  ...process.env, HOME: home, XDG_DATA_HOME: join(home, 'share'), XDG_DATA_DIRS: join(home, 'xdg'),
  XDG_CONFIG_HOME: join(home, 'config'), FONTCONFIG_FILE: join(home, 'fonts.conf'), NO_AT_BRIDGE: '1',
  PATH: `${bin}:${process.env.PATH}`,
};

// The pin id as CPython's SipHash-1-3 of the source's bytes and 0xFF gives it with the zero key.
const pinId = (source) => {
  const code = `import sys; h = hash(sys.argv[1].encode() + b"\\xff") & (2**64 - 1); print("sc-" + format(h, "016x")[:8])`;
  return execFileSync('python3', ['-c', code, source], { env: { ...process.env, PYTHONHASHSEED: '0' } }).toString().trim();
};

const { child, listening, exited } = serveMcp(plivorDev, data, { env });

const client = new Client({ name: 'plivor-theme-shortcut-e2e', version: '0.0.0' });
const ajv = new Ajv2020({ strict: false, logger: false, validateFormats: false });
const validators = {};
let answers = 0;
// A success as structured content, validated against the listed output schema; a failure as
// {error: {code, message}} (isError for a failed tool result).
async function call(name, args) {
  try {
    const result = await withTimeout(client.callTool({ name, arguments: args }), 60000, name);
    answers += 1;
    // Arguments that do not decode come back as a failed tool result with the decoder's text.
    if (result.isError) return { error: { code: -32602, message: result.content?.[0]?.text, isError: true } };
    const valid = validators[name](result.structuredContent);
    check(valid, `${name} answer against its output schema: ${ajv.errorsText(validators[name].errors)}`);
    check(JSON.stringify(JSON.parse(result.content?.[0]?.text ?? 'null')) === JSON.stringify(result.structuredContent),
      `${name}: the text item is the same JSON`);
    return result.structuredContent;
  } catch (e) {
    if (typeof e?.code !== 'number') throw e;
    answers += 1;
    return { error: { code: e.code, message: String(e.message).replace(/^MCP error -?\d+: /, '') } };
  }
}
const expectError = (answer, code, message, what) =>
  check(answer.error?.code === code && (message instanceof RegExp ? message.test(answer.error.message) : answer.error.message === message),
    `${what}: ${JSON.stringify(answer)}`);

try {
  const url = await withTimeout(listening, 60000, 'mcp-serve start');
  if (!url) throw new Error('mcp-serve ended before it listened: ' + (await exited).err);
  await withTimeout(client.connect(new StreamableHTTPClientTransport(new URL(url))), 30000, 'initialize');
  const warn = console.warn;
  console.warn = () => {};  // the client's notes on the integer formats it does not know
  const { tools } = await client.listTools().finally(() => (console.warn = warn));
  for (const t of tools) if (t.outputSchema) validators[t.name] = ajv.compile(t.outputSchema);

  // Applications: found by comment, pinned with CPython's id, launched as written.
  const found = await call('app_search', { query: '  NOTE ' });
  check(JSON.stringify(found.apps) === JSON.stringify([{ comment: 'Write a note', desktopId: 'notes.desktop', name: 'Scribble' }]),
    `app_search: ${JSON.stringify(found)}`);
  const id = pinId('notes.desktop');
  const added = await call('shortcut_add', { desktopId: 'notes.desktop' });
  check(added.message === `shortcut pinned with id "${id}"`, `shortcut_add: ${JSON.stringify(added)}`);
  expectError(await call('shortcut_add', { desktopId: 'notes.desktop' }), -32602, `this shortcut is already pinned (id "${id}")`,
    'second add');
  const launched = await call('shortcut_launch', { id });
  check(launched.message === `shortcut "${id}" launched`, `shortcut_launch: ${JSON.stringify(launched)}`);
  for (let i = 0; i < 100 && !existsSync(marker); i += 1) await sleep(100);
  await sleep(200);
  check(existsSync(marker) && readFileSync(marker, 'utf8') === '--flag\ntwo words\n',
    `the launched program's arguments: ${existsSync(marker) ? JSON.stringify(readFileSync(marker, 'utf8')) : 'no marker'}`);
  const top = pinId('top.desktop');
  check((await call('shortcut_add', { desktopId: 'top.desktop', label: 'Top' })).message === `shortcut pinned with id "${top}"`,
    'pin the terminal app');
  const inTerminal = await call('shortcut_launch', { id: top });
  check(inTerminal.message === `shortcut "${top}" launched`, `terminal app launch: ${JSON.stringify(inTerminal)}`);
  for (let i = 0; i < 100 && !existsSync(terminalMarker); i += 1) await sleep(100);
  await sleep(200);
  check(existsSync(terminalMarker) && readFileSync(terminalMarker, 'utf8') === '-e\ntop\n',
    `the terminal's arguments: ${existsSync(terminalMarker) ? JSON.stringify(readFileSync(terminalMarker, 'utf8')) : 'no marker'}`);
  const listed = await call('shortcut_list', {});
  check(listed.pinned?.length === 2 && listed.pinned[0].id === id && listed.pinned[0].label === 'Scribble' &&
    listed.pinned[0].desktopId === 'notes.desktop' && listed.pinned.every((p) => typeof p.iconResolved === 'boolean'),
  `shortcut_list: ${JSON.stringify(listed)}`);
  for (const pin of [id, top]) {
    check((await call('shortcut_remove', { id: pin })).message === `shortcut "${pin}" unpinned`, `remove ${pin}`);
  }
  check(JSON.stringify((await call('shortcut_list', {})).pinned) === '[]', 'no pins left');

  // Themes: written, listed, paged, refused, removed.
  const themeFile = join(data, 'themes', 'ocean.json');
  const wrote = await call('theme_write', { name: 'ocean', tokens: { '--pv-accent': '#0af' } });
  check(wrote.message === `wrote ${themeFile} with 1 token(s); activate it via settings_set("theme", "ocean") After final ` +
    'verification, follow plugin_guide(section="publishing").offer.', `theme_write: ${JSON.stringify(wrote)}`);
  const themes = (await call('theme_list', {})).themes ?? [];
  check(themes.find((t) => t.name === 'ocean')?.source === 'dropin', `theme_list: ${JSON.stringify(themes.map((t) => t.name))}`);
  const page = (await call('theme_get', { name: 'ocean', contractPath: '/baseTokens' })).contract;
  check(page?.kind === 'index' && page.total === 111 && page.nextOffset === 100 && page.entries.length === 100,
    `theme_get index: ${JSON.stringify(page).slice(0, 300)}`);
  const overview = await call('theme_get', {});
  check(overview.name === 'default' && overview.contract?.paths?.length === 17, 'theme_get overview');
  expectError(await call('theme_remove', { name: 'default' }), -32602, '"default" is a compiled-in theme and read-only',
    'remove default');
  const removed = await call('theme_remove', { name: 'ocean' });
  check(removed.message === 'removed theme "ocean" and its store receipt', `theme_remove: ${JSON.stringify(removed)}`);
  check(!existsSync(themeFile), 'the theme file is gone');

  // Fonts: the generic families first, only the families fontconfig names, none twice.
  const listedFonts = (await call('font_list', {})).fonts ?? [];
  check(JSON.stringify(listedFonts.slice(0, 5).map((f) => f.family)) ===
    JSON.stringify(['system-ui', 'sans-serif', 'serif', 'ui-monospace', 'monospace']), 'font_list starts with the generic five');
  const fractional = await call('font_list', { limit: 2.5 });
  check(fractional.error?.isError === true, 'limit 2.5 is a failed tool result');
  expectError(fractional, -32602, /^failed to deserialize parameters: /, 'limit 2.5');
  const system = ((await call('font_list', { source: 'system', limit: 100 })).fonts ?? []).slice(5).map((f) => f.family);
  const named = new Set(execFileSync('fc-list', [':', 'family'], { env }).toString().split('\n').flatMap((l) => l.split(','))
    .map((f) => f.trim()).filter(Boolean));
  check(system.length > 0 && system.every((f) => named.has(f)), `system families ${JSON.stringify(system)} vs fc-list ${[...named]}`);
  check(new Set(system.map((f) => f.toLowerCase())).size === system.length, 'no family twice once lower-cased');
  // A NUL in any text that comes back quoted is written escaped, never as the raw byte.
  const nul = 'a\u0000b';
  for (const [name, args] of [
    ['settings_set', { path: 'layout.position', value: nul }], ['settings_set', { path: 'appearance.barChrome', value: nul }],
    ['shortcut_add', { url: nul }], ['shortcut_add', { desktopId: nul }], ['shortcut_add', { path: `/tmp/${nul}` }],
    ['shortcut_launch', { id: nul }], ['shortcut_remove', { id: nul }],
    ['theme_get', { name: nul }], ['theme_get', { contractPath: `/${nul}` }], ['theme_remove', { name: nul }],
    ['theme_write', { name: nul, tokens: {} }],
  ]) {
    const text = (await call(name, args)).error?.message ?? '';
    check(text.includes('a\\0b') && !text.includes('\u0000'), `${name} ${JSON.stringify(args)}: ${JSON.stringify(text)}`);
  }
  console.log(`${answers} answers; ${system.length} system families: ${system.join(', ')}`);
  await client.close();
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  child.kill('SIGTERM');
  const ended = await withTimeout(exited, 30000, 'SIGTERM').catch(() => child.kill('SIGKILL'));
  check(ended?.code === 0, `mcp-serve ended with ${JSON.stringify(ended?.code)}`);
  if (failures.length === 0) rmSync(home, { recursive: true, force: true });
}
for (const f of failures) console.log('FAIL:', f);
console.log(failures.length ? `${failures.length} failures (folder ${home})` : 'ok');
process.exit(failures.length ? 1 : 0);
