// The official MCP TypeScript client against `plivor-dev mcp-serve --store`: plugin_guide and
// ui_kit as a new user reads them, then the store tools against real peers (git makes the
// plugin's repository and archive, the real minisign signs the catalog, a loopback HTTPS server
// stands in for the store's and GitHub's hosts under their real names, the real supervisor runs
// the installed plugin). Every success is validated against the tool's published output schema
// with an independent 2020-12 validator, and the template's manifest against the guide's
// manifestSchema with Python's jsonschema. A second server without --store answers the five
// store tools as a server without a store client.
//
//   node e2e/mcp-guide-kit-store.mjs <plivor-dev> <store_standin.py>
import { spawn, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import Ajv2020 from 'ajv/dist/2020.js';

const [plivorDev, standinScript] = process.argv.slice(2).map((p) => resolve(p));
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
const same = (a, b, what) => check(JSON.stringify(a) === JSON.stringify(b), `${what}: ${JSON.stringify(a)?.slice(0, 400)}`);
const withTimeout = (promise, ms, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} timed out`)), ms))]);
const keys = (o) => Object.keys(o ?? {}).sort();

const home = mkdtempSync(join(tmpdir(), 'plivor-guide-kit-store-'));
const data = join(home, '.plivor');
const work = join(home, 'work');
mkdirSync(work, { recursive: true });
const put = (path, text, mode = 0o644) => {
  mkdirSync(dirname(path), { recursive: true });
  writeFileSync(path, text, { mode });
};
const sh = (cmd, args, cwd = work, env = process.env) => {
  const done = spawnSync(cmd, args, { cwd, env, encoding: 'utf8' });
  if (done.status !== 0) throw new Error(`${cmd} ${args.join(' ')}: ${done.stderr}`);
  return done.stdout;
};
const sha256 = (text) => createHash('sha256').update(text).digest('hex');

// ---- the store's side: a repository with plugins/x 1.0.0, its detail file and a signed catalog ----
const env = { ...process.env, HOME: home, NO_AT_BRIDGE: '1' };
for (const name of ['PLIVOR_STORE_ENDPOINT', 'PLIVOR_DEV_STORE_KEY', 'PLIVOR_DEV_CONNECT_TO', 'PLIVOR_DEV_CA_FILE']) delete env[name];
sh('minisign', ['-G', '-W', '-p', 'store.pub', '-s', 'store.key']);
const repo = join(work, 'r');
const gitEnv = { ...env, GIT_AUTHOR_NAME: 't', GIT_AUTHOR_EMAIL: 't@t', GIT_COMMITTER_NAME: 't', GIT_COMMITTER_EMAIL: 't@t', GIT_CONFIG_NOSYSTEM: '1' };
const git = (...args) => sh('git', ['-C', repo, ...args], work, gitEnv).trim();
mkdirSync(repo, { recursive: true });
git('init', '-q');
const manifest = JSON.stringify({
  id: 'x', name: 'X', version: '1.0.0', protocolVersion: 1, runtime: 'exec',
  command: ['/usr/bin/python3', 'plugin.py'], tiles: [{ id: 'main', name: 'main' }],
});
put(join(repo, 'plugins/x/plivor.json'), manifest);
// Answers every request with an empty result until it is told to shut down.
put(join(repo, 'plugins/x/plugin.py'), [
  'import json, sys',
  'for raw in sys.stdin:',
  '    msg = json.loads(raw)',
  '    if msg.get("id") is not None:',
  '        sys.stdout.write(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": {}}) + "\\n")',
  '        sys.stdout.flush()',
  '    if msg.get("method") == "shutdown":',
  '        break',
  '',
].join('\n'));
git('add', '-A');
git('commit', '-q', '-m', '1.0.0');
const commit = git('rev-parse', 'HEAD');
const tree = git('rev-parse', `${commit}:plugins/x`);
const served = join(work, 'served');
mkdirSync(served, { recursive: true });
git('archive', '--format=zip', `--prefix=r-${commit}/`, '-o', join(served, 'x.zip'), commit);
const readme = '# X\n\nCounts **nothing** at all. See [the docs](docs/usage.md).\n';
const detail = JSON.stringify({
  schema: 1, kind: 'plugin', id: 'x', version: '1.0.0', readme,
  releases: [{ version: '1.0.0', tag: 'v1.0.0', commit, publishedAt: '2026-12-01T00:00:00Z' }],
});
put(join(served, 'x-detail.json'), detail);
const catalog = JSON.stringify({
  schema: 1, generatedAt: '2026-12-01T00:00:00Z', blocklist: [],
  items: [{
    kind: 'plugin', id: 'x', name: 'X', version: '1.0.0', description: 'A plugin that counts nothing.', runtime: 'exec',
    source: { commit, ref: 'v1.0.0', archiveUrl: `https://github.com/o/r/archive/${commit}.zip`, treeOid: tree,
              manifestSha256: sha256(manifest) },
    author: { login: 'o', url: 'https://github.com/o' },
    repo: { id: 7, url: 'https://github.com/o/r', nameWithOwner: 'o/r' },
    path: 'plugins/x', updatedAt: '2026-12-01T00:00:00Z', detailSha256: sha256(detail),
  }],
});
put(join(served, 'catalog-v1.json'), catalog);
sh('minisign', ['-S', '-s', 'store.key', '-m', join(served, 'catalog-v1.json'), '-x', join(served, 'catalog-v1.json.sig')]);
const standinDir = join(work, 'standin');
put(join(standinDir, 'routes.json'), JSON.stringify({
  'store.plivor.invalid/catalog-v1.json': { file: join(served, 'catalog-v1.json') },
  'store.plivor.invalid/catalog-v1.json.sig': { file: join(served, 'catalog-v1.json.sig') },
  'store.plivor.invalid/items/plugin/x.json': { file: join(served, 'x-detail.json') },
  [`github.com/o/r/archive/${commit}.zip`]: { status: 302, location: `https://codeload.github.com/o/r/zip/${commit}` },
  [`codeload.github.com/o/r/zip/${commit}`]: { file: join(served, 'x.zip') },
}));

// ---- the peers ----
const children = [];
function start(cmd, args, options) {
  const child = spawn(cmd, args, options);
  children.push(child);
  let out = '';
  let err = '';
  child.stdout.on('data', (c) => (out += c));
  child.stderr.on('data', (c) => (err += c));
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, out, err })));
  const line = (re) => new Promise((resolve) => {
    const look = () => {
      const m = out.match(re);
      if (m) resolve(m[1]);
    };
    child.stdout.on('data', look);
    exited.then(() => resolve(null));
    look();
  });
  return { child, exited, line, stderr: () => err };
}

// Formats are the server's annotations (int64 and the like), not assertions.
const ajv = new Ajv2020({ strict: false, allErrors: true, validateFormats: false, logger: false });
const validators = new Map();
function schemaCheck(name, answer) {
  const validate = validators.get(name);
  if (!validate || answer.error) return;
  if (!validate(answer.structuredContent)) failures.push(`${name} answer against its output schema: ${ajv.errorsText(validate.errors)}`);
}

async function connect(url) {
  const client = new Client({ name: 'plivor-test', version: '0.0.0' });
  await withTimeout(client.connect(new StreamableHTTPClientTransport(new URL(url))), 30000, 'initialize');
  const { tools } = await client.listTools();
  for (const tool of tools) if (tool.outputSchema) validators.set(tool.name, ajv.compile(tool.outputSchema));
  const call = async (name, args, ms = 60000) => {
    try {
      const answer = await withTimeout(client.callTool({ name, arguments: args }), ms, name);
      // Arguments that do not decode come back as a tool error, not a protocol error.
      if (answer.isError) return { error: { isError: true, message: answer.content?.[0]?.text } };
      schemaCheck(name, answer);
      return answer;
    } catch (e) {
      if (typeof e?.code !== 'number') throw e;
      return { error: { code: e.code, message: String(e.message).replace(/^MCP error -?\d+: /, '') } };
    }
  };
  return { client, call };
}

const standin = start('/usr/bin/python3', [standinScript, '--dir', standinDir], { stdio: ['pipe', 'pipe', 'pipe'] });
let storeServer;
let plainServer;
let sessions = [];
try {
  const port = await withTimeout(standin.line(/^ready (\d+)\n/), 60000, 'stand-in start');
  if (!port) throw new Error('the stand-in ended: ' + standin.stderr());
  const serveEnv = {
    ...env,
    PLIVOR_DEV_STORE_KEY: readFileSync(join(work, 'store.pub'), 'utf8').split('\n')[1],
    PLIVOR_DEV_CA_FILE: join(standinDir, 'ca.pem'),
    PLIVOR_DEV_CONNECT_TO: ['store.plivor.invalid', 'github.com', 'codeload.github.com'].map((h) => `${h}:443:127.0.0.1:${port}`).join(' '),
  };
  storeServer = start(plivorDev, ['mcp-serve', data, '--port', '0', '--store'], { env: serveEnv, stdio: ['ignore', 'pipe', 'pipe'] });
  const url = await withTimeout(storeServer.line(/^listening (http:\/\/127\.0\.0\.1:\d+\/mcp)\n/), 60000, 'mcp-serve start');
  if (!url) throw new Error('mcp-serve --store ended before it listened: ' + storeServer.stderr());
  const { client, call } = await connect(url);
  sessions.push(client);

  // ---- plugin_guide ----
  const start_ = await call('plugin_guide', {});
  same(keys(start_.structuredContent), ['capabilities', 'goldenPath', 'sections', 'style', 'terms', 'version'], 'plugin_guide {}');
  same(start_.structuredContent?.capabilities?.runtime?.availableProviders, ['cpu', 'memory', 'disk', 'network', 'battery', 'media', 'audio'], 'providers');
  same(keys((await call('plugin_guide', { section: 'sdk' })).structuredContent), ['goldenPath', 'sdk', 'version'], 'plugin_guide sdk');
  const unknown = await call('plugin_guide', { section: 'Start' });
  same(unknown.error, { code: -32602, message: 'unknown section "Start"; expected one of start, capabilities, manifest, sdk, storage, lifecycle, debugging, publishing, template, all' }, 'plugin_guide Start');
  const all = (await call('plugin_guide', { section: 'all' })).structuredContent;
  const templateManifest = all?.template?.files?.find((f) => f.path === 'plivor.json')?.content;
  put(join(work, 'schema.json'), JSON.stringify(all?.manifestSchema ?? {}));
  put(join(work, 'manifest.json'), templateManifest ?? '');
  const validated = spawnSync('/usr/bin/python3', ['-c', [
    'import json, sys, jsonschema',
    'schema = json.load(open(sys.argv[1]))',
    'jsonschema.Draft202012Validator.check_schema(schema)',
    'errors = list(jsonschema.Draft202012Validator(schema).iter_errors(json.load(open(sys.argv[2]))))',
    'print("; ".join(e.message for e in errors) or "valid")',
  ].join('\n'), join(work, 'schema.json'), join(work, 'manifest.json')], { encoding: 'utf8' });
  same(validated.stdout.trim(), 'valid', `template plivor.json against manifestSchema (${validated.stderr.trim()})`);
  same(all?.manifestSchema?.$schema, 'https://json-schema.org/draft/2020-12/schema', 'manifestSchema dialect');

  // ---- ui_kit ----
  const index = await call('ui_kit', {});
  same(keys(index.structuredContent), ['behaviour', 'classCategories', 'coverLayouts', 'designRules', 'sections', 'tileSizing', 'version'], 'ui_kit {}');
  const dataSection = (await call('ui_kit', { sections: ['data'] })).structuredContent;
  check(dataSection?.classes?.length === 94 && dataSection.classes.every((c) => c.category === 'data'), `ui_kit data: ${dataSection?.classes?.length}`);
  check(typeof dataSection?.charts === 'object', 'ui_kit data brings charts');
  const cards = (await call('ui_kit', { classes: ['pv-card', 'pv-card'] })).structuredContent;
  check(cards?.classes?.length === 2 && cards.classes[0].name === 'pv-card' && JSON.stringify(cards.classes[0]) === JSON.stringify(cards.classes[1]), 'ui_kit two pv-card');
  same((await call('ui_kit', { sections: ['all', 'icons'] })).error,
    { code: -32602, message: 'sections cannot combine all with another section; all alone is the complete contract' }, 'ui_kit all+icons');
  const extra = (await call('ui_kit', { sections: ['icons'], x: 1 })).error;
  check(extra?.isError && extra.message.startsWith('failed to deserialize parameters: unknown field `x`'), `ui_kit extra key: ${JSON.stringify(extra)}`);
  const before = (await call('ui_kit', { sections: ['tokens'] })).structuredContent?.tokens;
  const themed = await call('settings_set', { path: 'theme', value: 'terminal' });
  check(!themed.error, `settings_set theme: ${JSON.stringify(themed)}`);
  const after = (await call('ui_kit', { sections: ['tokens'] })).structuredContent?.tokens;
  check(before && after && JSON.stringify(before) !== JSON.stringify(after), 'ui_kit tokens follow the active theme');
  const themeTokens = (await call('theme_get', { name: 'terminal' })).structuredContent?.tokens;
  if (themeTokens) same(after, themeTokens, 'ui_kit tokens are the terminal theme\'s');

  // ---- the store tools ----
  const refreshAnswer = await call('store_refresh', {});
  const refreshed = refreshAnswer.structuredContent;
  same(refreshed?.catalogState, 'fresh', `store_refresh catalogState (lastError ${refreshed?.lastError})`);
  // The view reaches the client in its members' declared order, the text item as the structured content.
  same(Object.keys(refreshed ?? {}), ['catalogState', 'generatedAt', 'fetchedAt', 'lastError', 'appVersion', 'hostOs', 'entries', 'pending'],
    'store_refresh members in order');
  same(Object.keys(refreshed?.entries?.[0] ?? {}), ['kind', 'id', 'name', 'version', 'description', 'keywords', 'icon', 'screenshots',
    'author', 'repo', 'runtime', 'requires', 'path', 'commit', 'ref', 'updatedAt', 'installed', 'update', 'blocked', 'incompatible',
    'installable'], 'store entry members in order');
  same(refreshAnswer.content?.[0]?.text, JSON.stringify(refreshed), 'store_refresh text item in the same order');
  same(refreshed?.hostOs, 'linux', 'store_refresh hostOs');
  same(refreshed?.entries?.map((e) => [e.kind, e.id, e.version]), [['plugin', 'x', '1.0.0']], 'store_refresh entries');
  const shown = (await call('store_detail', { kind: 'plugin', id: 'x' })).structuredContent;
  same(keys(shown), ['entry', 'readme', 'readmeHtml', 'releases'], 'store_detail members');
  same(shown?.readme, readme, 'store_detail readme');
  check(/<strong>nothing<\/strong>/.test(shown?.readmeHtml ?? '') && /https:\/\/github\.com\/o\/r\/blob\//.test(shown?.readmeHtml ?? ''),
    `store_detail readmeHtml: ${shown?.readmeHtml}`);
  same(Object.keys(shown ?? {}), ['entry', 'readme', 'readmeHtml', 'releases'], 'store_detail members in order');
  same(shown?.releases, [{ version: '1.0.0', tag: 'v1.0.0', commit, publishedAt: '2026-12-01T00:00:00Z' }], 'store_detail releases');
  same(shown?.entry, refreshed?.entries?.[0], 'store_detail entry is the view\'s');

  const gated = await call('store_install_plugin', { id: 'x', expectedVersion: '1.0.0' });
  same(gated.error, { code: -32602, message: 'the terms of use are not accepted yet; accept them under Settings \u203a Legal, then install again' }, 'install without terms');
  sh(plivorDev, ['legal', data, 'accept'], work, env);
  const changed = await call('store_install_plugin', { id: 'x', expectedVersion: '1.0' });
  same(changed.error, { code: -32602, message: 'the listing of "x" changed since you looked (expected 1.0, now 1.0.0); refresh and try again' }, 'install 1.0');
  const installed = await call('store_install_plugin', { id: 'x', expectedVersion: '1.0.0' }, 120000);
  const outcome = installed.structuredContent;
  check(outcome && outcome.replacedVersion === null && outcome.backup === null && outcome.settled === true && outcome.status === 'running' && outcome.version === '1.0.0',
    `install outcome: ${JSON.stringify(installed)}`);
  const overview = (await call('store_overview', {})).structuredContent;
  same(overview?.entries?.[0]?.installed?.version, '1.0.0', 'store_overview after the install');
  same(overview?.pending, null, 'nothing pending');
  const theme = await call('store_install_theme', { name: 'sand', expectedVersion: '1.0.0' });
  same(theme.error, { code: -32602, message: '"sand" is not listed in the catalog; refresh the store' }, 'store_install_theme unlisted');
  await client.close().catch(() => {});
  sessions = [];
  storeServer.child.kill('SIGTERM');
  const ended = await withTimeout(storeServer.exited, 30000, 'SIGTERM');
  check(ended.code === 0, `mcp-serve --store exit ${ended.code} ${ended.signal}`);

  // ---- without --store: the five tools answer as a server without a store client ----
  plainServer = start(plivorDev, ['mcp-serve', data, '--port', '0'], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  const plainUrl = await withTimeout(plainServer.line(/^listening (http:\/\/127\.0\.0\.1:\d+\/mcp)\n/), 60000, 'mcp-serve start');
  if (!plainUrl) throw new Error('mcp-serve ended before it listened: ' + plainServer.stderr());
  const plain = await connect(plainUrl);
  sessions.push(plain.client);
  const missing = { code: -32603, message: 'the Community Store client is not available' };
  for (const [name, args] of [['store_overview', { any: 1 }], ['store_refresh', {}], ['store_detail', { kind: 'plugin', id: 'x' }],
    ['store_install_plugin', { id: 'x', expectedVersion: '1.0.0' }], ['store_install_theme', { name: 'sand', expectedVersion: '1' }]]) {
    same((await plain.call(name, args)).error, missing, `${name} without --store`);
  }
  const undecoded = (await plain.call('store_detail', { kind: 'widget', id: 'x' })).error;
  check(undecoded?.isError && undecoded.message.startsWith('failed to deserialize parameters: '), `store_detail bad kind: ${JSON.stringify(undecoded)}`);
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  for (const c of sessions) await c.close().catch(() => {});
  for (const server of [storeServer, plainServer]) {
    if (!server || server.child.exitCode !== null) continue;
    server.child.kill('SIGTERM');
    const ended = await withTimeout(server.exited, 30000, 'SIGTERM').catch((e) => ({ code: String(e) }));
    check(ended.code === 0, `mcp-serve exit ${ended.code} ${ended.signal}`);
  }
  standin.child.stdin.end();
  await withTimeout(standin.exited, 10000, 'stand-in stop').catch(() => standin.child.kill('SIGKILL'));
  if (failures.length === 0) rmSync(home, { recursive: true, force: true });
}
for (const f of failures) console.log('FAIL:', f);
console.log(failures.length ? `${failures.length} failures (folder ${home})` : 'ok');
process.exit(failures.length ? 1 : 0);
