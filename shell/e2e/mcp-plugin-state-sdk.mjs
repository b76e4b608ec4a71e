// The official MCP TypeScript client against `plivor-dev mcp-serve` with a fresh HOME: the
// reference plugin written file by file, refused manifests (the running plugin survives them, and
// each refusal is what `plivor-dev manifest` prints for those bytes at that path), a tile action,
// hiding its tile, switching it off and on, and deleting it for good. Processes of the plugin are
// found by their working folder or command line.
//
//   node e2e/mcp-plugin-state-sdk.mjs <plivor-dev> <reference plugin folder>
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, readlinkSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { serveMcp, startedOrStarting, until } from './mcp-e2e.mjs';

const [plivorDev, template] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
const same = (a, b, what) => check(JSON.stringify(a) === JSON.stringify(b), `${what}: ${JSON.stringify(a)} != ${JSON.stringify(b)}`);
const withTimeout = (promise, ms, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} timed out`)), ms))]);

const home = mkdtempSync(join(tmpdir(), 'h34b-state-'));
const data = join(home, '.plivor');
const id = 'folder-watch';
const folder = join(data, 'plugins', id);
const manifestPath = join(folder, 'plivor.json');
const tileKey = `plugin:${id}:folder`;
mkdirSync(join(data, 'plugins'), { recursive: true });
mkdirSync(join(data, 'data', id), { recursive: true });
writeFileSync(join(data, 'data', id, 'state.json'), '{}');
writeFileSync(join(data, 'config.json'), JSON.stringify({ plugins: { [id]: { limitGb: 7 } } }));
const env = { ...process.env, HOME: home, NO_AT_BRIDGE: '1' };

// Every process whose working folder is the plugin folder or whose command line names it.
function pluginProcesses() {
  const found = [];
  for (const pid of readdirSync('/proc')) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      const cmd = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      let cwd = '';
      try {
        cwd = readlinkSync(`/proc/${pid}/cwd`);
      } catch {}
      if (cwd === folder || cwd.startsWith(folder + '/') || cmd.some((a) => a.startsWith(folder))) found.push(Number(pid));
    } catch {}
  }
  return found;
}

const { child, listening, exited } = serveMcp(plivorDev, data, { env });

const client = new Client({ name: 'plivor-test', version: '0.0.0' });
// The structured answer, or {code, message} of the error the server sent.
async function call(name, args) {
  try {
    const result = await withTimeout(client.callTool({ name, arguments: args }), 30000, name);
    return { result: result.structuredContent, text: result.content?.[0]?.text };
  } catch (e) {
    if (typeof e?.code !== 'number') throw e;
    return { error: { code: e.code, message: String(e.message).replace(/^MCP error -?\d+: /, '') } };
  }
}
const listed = async () => (await call('plugin_list', {})).result.plugins.find((p) => p.id === id);
const config = () => JSON.parse(readFileSync(join(data, 'config.json'), 'utf8'));
const suffix = '; use plugin_list to check the plugin id and running status';
const refusals = [];  // [bytes, message] of refused manifests, checked against the real command at the end

try {
  const url = await withTimeout(listening, 60000, 'mcp-serve start');
  if (!url) throw new Error('mcp-serve ended before it listened: ' + (await exited).err);
  await withTimeout(client.connect(new StreamableHTTPClientTransport(new URL(url))), 30000, 'initialize');
  const tools = await client.listTools();  // the client validates every listed tool
  for (const name of ['plugin_action', 'plugin_set_active', 'plugin_set_visible', 'plugin_remove']) {
    const tool = tools.tools.find((t) => t.name === name);
    check(tool && tool.outputSchema?.properties?.message, `${name} listed with the acknowledgement schema`);
  }

  // The reference plugin as an agent writes it: siblings first, the manifest last.
  const files = [];
  const walk = (dir) => {
    for (const e of readdirSync(dir, { withFileTypes: true })) {
      if (e.isDirectory()) walk(join(dir, e.name));
      else files.push(relative(template, join(dir, e.name)));
    }
  };
  walk(template);
  files.sort((a, b) => (a === 'plivor.json') - (b === 'plivor.json'));
  for (const rel of files) {
    const answer = await call('plugin_write_file', { id, path: rel, content: readFileSync(join(template, rel), 'utf8') });
    if (rel !== 'plivor.json') {
      check(answer.result?.message?.includes('sibling stored') && !('reload' in answer.result), `sibling ${rel}: ${JSON.stringify(answer)}`);
    } else {
      check(startedOrStarting(answer.result?.reload, answer.result?.message), `manifest write starts the plugin: ${JSON.stringify(answer)}`);
      check(answer.result?.message?.endsWith(' After final verification, follow plugin_guide(section="publishing").offer.'),
            `manifest write message: ${answer.result?.message}`);
    }
  }
  check(await until(async () => (await listed())?.status === 'running', 60000), 'running after the manifest write');
  // A restart has the same 5 s wait; a loaded machine may need a second try for the clean start.
  let reload;
  for (let attempt = 0; attempt < 3; attempt++) {
    reload = (await call('plugin_reload', { id })).result;
    if (reload?.reload?.status === 'running') break;
    await until(async () => (await listed())?.status === 'running', 60000);
  }
  check(reload?.reload?.status === 'running' && reload.reload.settled && reload.reload.warnings.count === 0 &&
        JSON.stringify(reload.reload.rendered) === '["folder"]', `plugin_reload: ${JSON.stringify(reload)}`);
  same(reload?.message, `plugin "${id}" is running \u2014 clean start (all 1 tile(s) rendered); visual review is still pending: ` +
       'photograph every surface with the calls in reload.designReview before reporting completion', 'clean-start line');
  same(reload?.reload?.designReview?.tiles?.[0]?.calls?.map((c) => c.tool), ['bar_screenshot', 'bar_ui_state', 'bar_screenshot'],
       'design review calls');
  check(await until(async () => (await listed())?.status === 'running'), 'running after the reload');
  const running = pluginProcesses();
  check(running.length > 0, 'the plugin has a process');
  const good = readFileSync(manifestPath);

  // Manifests that do not parse or break a rule: refused, the file and the process untouched.
  const reference = JSON.parse(good.toString('utf8'));
  const bad = [
    '{"id": ',
    '',
    JSON.stringify({ ...reference, tiles: [] }),
    JSON.stringify({ ...reference, protocolVersion: 2 }),
    JSON.stringify({ ...reference, runtime: 'python', entry: undefined }),
    '{"id":"folder-watch","id":"folder-watch"}',
    JSON.stringify(reference) + ' x',
  ];
  for (const bytes of bad) {
    const answer = await call('plugin_write_file', { id, path: 'plivor.json', content: bytes });
    check(answer.error?.code === -32602, `bad manifest ${JSON.stringify(bytes.slice(0, 40))} refused: ${JSON.stringify(answer)}`);
    if (answer.error) refusals.push([bytes, answer.error.message]);
  }
  check(readFileSync(manifestPath).equals(good), 'the manifest on disk is unchanged');
  same(pluginProcesses(), running, 'the running plugin survives the refused writes');
  check((await listed())?.status === 'running', 'still running after the refusals');

  // A tile action by the manifest-local tile id; the tile key in its place is refused.
  same(await call('plugin_action', { id, tile: 'folder', action: 'refresh' }),
       { result: { message: `queued action "refresh" for plugin "${id}" tile "folder"` },
         text: JSON.stringify({ message: `queued action "refresh" for plugin "${id}" tile "folder"` }) }, 'plugin_action');
  same(await call('plugin_action', { id, tile: tileKey, action: 'refresh' }),
       { error: { code: -32602, message: `plugin "${id}" has no tile "${tileKey}"; declared tiles: folder${suffix}` } },
       'plugin_action with the tile key');

  // An action the plugin handles nowhere is refused, not queued to fail in its log.
  same(await call('plugin_action', { id, tile: 'folder', action: 'nope' }),
       { error: { code: -32602, message: `plugin "${id}" tile "folder" has no action "nope"; its actions: refresh, save${suffix}` } },
       'plugin_action with an unknown action');
  // What does not exist is refused, with the texts for an unknown plugin or tile, and nothing
  // is stored for it.
  same(await call('plugin_set_visible', { tileId: 'plugin:no-such:x', visible: false }),
       { error: { code: -32602, message: 'no plugin with id "no-such" is registered' } }, 'hiding a tile of no plugin');
  same(await call('plugin_set_visible', { tileId: `plugin:${id}:nope`, visible: false }),
       { error: { code: -32602, message: `plugin "${id}" has no tile "nope"; declared tiles: folder` } }, 'hiding no tile');
  check(!(config().pluginsHidden ?? []).some((k) => k.endsWith(':x') || k.endsWith(':nope')), `nothing stored: ${JSON.stringify(config().pluginsHidden)}`);
  const nowhere = (name) => `no plugin "no-such": not registered and no folder ${join(data, 'plugins', name)} exists`;
  same(await call('plugin_logs', { id: 'no-such' }), { error: { code: -32602, message: nowhere('no-such') } }, 'plugin_logs of no plugin');
  same(await call('plugin_data', { id: 'no-such' }), { error: { code: -32602, message: nowhere('no-such') } }, 'plugin_data of no plugin');
  check((await call('plugin_logs', { id })).result?.pluginEntries !== undefined, 'plugin_logs of the plugin');
  check((await call('plugin_data', { id })).result?.exists === true, 'plugin_data of the plugin');

  // Refusals show what was sent escaped, a NUL as \0 alike in every message; a decode error
  // names the member and the JSON type it needs.
  same(await call('plugin_read', { id: 'a\u0000b' }),
       { error: { code: -32602, message: 'plugin id "a\\0b" must be non-empty and contain only [a-z0-9-]' } }, 'NUL in an id');
  same(await call('plugin_set_visible', { tileId: 'x\u0000', visible: false }),
       { error: { code: -32602, message: 'tile key "x\\0" names no tile; a tile key reads plugin:<pluginId>:<tileId> as bar_get_state lists it' } },
       'NUL in a tile key');
  same((await call('plugin_set_visible', { tileId: tileKey, visible: 'no' })).text,
       'failed to deserialize parameters: field `visible`: invalid type: string "no", expected a boolean', 'decode error names the field');
  same((await call('plugin_read', { id: { name: id } })).text,
       'failed to deserialize parameters: field `id`: invalid type: object, expected a string', 'decode error in JSON types');

  // Hidden while it keeps running.
  same((await call('plugin_set_visible', { tileId: tileKey, visible: false })).result,
       { message: `tile "${tileKey}" is hidden; its plugin keeps running \u2014 use plugin_set_active to stop the process` },
       'plugin_set_visible false');
  check(config().pluginsHidden?.includes(tileKey), `pluginsHidden holds the key: ${JSON.stringify(config())}`);
  const hidden = await listed();
  check(hidden?.status === 'running' && JSON.stringify(hidden?.hiddenTiles) === '["folder"]', `hidden tile listed: ${JSON.stringify(hidden)}`);
  same(pluginProcesses(), running, 'the plugin keeps its process while hidden');

  // Off: no process, listed as deactivated. On again: running with a new process.
  same((await call('plugin_set_active', { id, active: false })).result,
       { message: `plugin "${id}" is now deactivated; its process is being stopped and its tiles leave the bar` },
       'plugin_set_active false');
  check(await until(async () => pluginProcesses().length === 0 && (await listed())?.status === 'deactivated'),
        `deactivated without a process: ${JSON.stringify(await listed())} ${pluginProcesses()}`);
  same(config().pluginsDeactivated, [id], 'pluginsDeactivated');
  same((await call('plugin_set_active', { id, active: true })).result,
       { message: `plugin "${id}" is now active; its process is starting` }, 'plugin_set_active true');
  check(await until(async () => (await listed())?.status === 'running' && pluginProcesses().length > 0),
        `running again: ${JSON.stringify(await listed())}`);
  same(config().pluginsDeactivated, [], 'pluginsDeactivated emptied');

  // Removal: code folder, data folder and log file go, the key is dropped, the settings stay.
  check(existsSync(join(data, 'logs', `plugin-${id}.log`)), 'the plugin has a log file');
  same((await call('plugin_remove', { id })).result,
       { message: `permanently deleted plugin "${id}" from ${folder}; its data directory and log file went with it; 1 tile id(s) dropped from pluginOrder/pluginsHidden: ${tileKey}` },
       'plugin_remove');
  check(!existsSync(folder) && !existsSync(join(data, 'data', id)) && !existsSync(join(data, 'logs', `plugin-${id}.log`)),
        'code folder, data folder and log file deleted');
  check(!config().pluginsHidden?.includes(tileKey), 'the tile key dropped');
  same(config().plugins?.[id], { limitGb: 7 }, 'the settings block stays');
  check(await until(() => pluginProcesses().length === 0), `no process left: ${pluginProcesses()}`);
  check((await listed()) === undefined, 'no longer listed');
  same(await call('plugin_remove', { id }),
       { error: { code: -32602, message: `no plugin "${id}": no folder ${folder} exists` } }, 'second removal');
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  await client.close().catch(() => {});
  child.kill('SIGTERM');
  const ended = await withTimeout(exited, 30000, 'SIGTERM').catch((e) => ({ code: String(e) }));
  check(ended.code === 0, `SIGTERM exit ${ended.code} ${ended.signal}`);
}

// Each refusal is what the developer command prints for those bytes at that path.
check(refusals.length > 0, 'refusals recorded');
for (const [bytes, message] of refusals) {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  writeFileSync(manifestPath, bytes);
  const run = spawnSync(plivorDev, ['manifest', folder], { env, encoding: 'utf8' });
  check(run.status !== 0 && run.stderr === message + '\n', `plivor-dev manifest for ${JSON.stringify(bytes.slice(0, 40))}: ${JSON.stringify(run.stderr)} != ${JSON.stringify(message)}`);
}
if (failures.length === 0) rmSync(home, { recursive: true, force: true });
for (const f of failures) console.log('FAIL:', f);
console.log(failures.length ? `${failures.length} failures (folder ${home})` : 'ok');
process.exit(failures.length ? 1 : 0);
