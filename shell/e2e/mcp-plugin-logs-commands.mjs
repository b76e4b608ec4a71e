// plugin_logs, plugin_commands and plugin_call as an agent meets them: the official MCP
// TypeScript client against `plivor-dev mcp-serve` in a fresh HOME, the reference plugin
// written file by file with plugin_write_file, its logs read back and compared with the files,
// then plugin.py rewritten to declare commands, which restarts it, and the commands called.
//
//   node e2e/mcp-plugin-logs-commands.mjs <plivor-dev> <reference plugin folder>
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { recordingFetch, serveMcp, startedOrStarting, until } from './mcp-e2e.mjs';

const [plivorDev, template] = process.argv.slice(2);
const ID = 'folder-watch';
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
const same = (a, b, what) => check(JSON.stringify(a) === JSON.stringify(b), `${what}: ${JSON.stringify(a)}`);
const withTimeout = (promise, ms, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} timed out`)), ms))]);

const home = mkdtempSync(join(tmpdir(), 'h35-e2e-'));
const data = join(home, '.plivor');
const { child, listening, exited } = serveMcp(plivorDev, data, { env: { ...process.env, HOME: home, NO_AT_BRIDGE: '1' } });

function filesOf(folder) {
  const found = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const path = join(dir, name);
      if (statSync(path).isDirectory()) walk(path);
      else found.push(relative(folder, path));
    }
  };
  walk(folder);
  return found.sort((a, b) => (a === 'plivor.json') - (b === 'plivor.json'));
}

// The program's log lines that name the plugin, from the daily files in name order.
function coreLinesOfPlugin() {
  const logs = join(data, 'logs');
  const lines = [];
  for (const name of readdirSync(logs).filter((n) => n.startsWith('plivor.log')).sort()) {
    for (const text of readFileSync(join(logs, name), 'utf8').split('\n')) {
      let line;
      try {
        line = JSON.parse(text);
      } catch {
        continue;
      }
      if (line?.fields?.plugin === ID) lines.push(`${line.timestamp} ${line.fields.message}`);
    }
  }
  return lines;
}

try {
  const url = await withTimeout(listening, 60000, 'mcp-serve start');
  if (!url) throw new Error('mcp-serve ended before it listened');
  const raw = [];  // every answer as sent, beside what the client makes of it
  const client = new Client({ name: 'plivor-test', version: '0.0.0' });
  await withTimeout(client.connect(new StreamableHTTPClientTransport(new URL(url), { fetch: recordingFetch(raw) })), 30000, 'initialize');
  const call = (name, args) => withTimeout(client.callTool({ name, arguments: args }), 60000, name);
  // A refused call: the JSON-RPC error exactly as the server sent it.
  const refusal = async (name, args) => {
    raw.length = 0;
    try {
      await call(name, args);
      return null;
    } catch {
      return raw.find((m) => m.error)?.error ?? null;
    }
  };

  const tools = await client.listTools();  // the client validates the whole listing
  const byName = Object.fromEntries(tools.tools.map((t) => [t.name, t]));
  check(byName.plugin_logs && byName.plugin_commands && byName.plugin_call, 'the three tools are listed');
  check(byName.plugin_call && !('outputSchema' in byName.plugin_call), 'plugin_call listed without outputSchema');
  same(byName.plugin_call?.inputSchema?.required, ['id', 'command', 'arguments'], 'plugin_call required');
  check(byName.plugin_commands?.outputSchema?.properties?.commands, 'plugin_commands has its output schema');

  // The reference plugin, siblings first and the manifest last: that write starts it.
  let started;
  for (const rel of filesOf(template)) {
    const answer = await call('plugin_write_file', { id: ID, path: rel, content: readFileSync(join(template, rel), 'utf8') });
    if (rel === 'plivor.json') started = answer.structuredContent;
  }
  const running = async () => (await call('plugin_list', {})).structuredContent.plugins.find((p) => p.id === ID)?.status === 'running';
  check(startedOrStarting(started?.reload, started?.message), `the manifest write starts the plugin: ${JSON.stringify(started)}`);
  check(await until(running, 60000), 'running after the manifest write');

  const logs = (await call('plugin_logs', { id: ID })).structuredContent;
  check(Array.isArray(logs.pluginEntries) && Array.isArray(logs.coreEntries), 'both lists with an id');
  check(logs.coreEntries.length > 0, 'the program logged about the plugin');
  check(logs.coreEntries.every((e) => e.fields.plugin === ID && !('message' in e.fields)), 'only lines naming the plugin');
  const fromFiles = coreLinesOfPlugin().join('\n');
  const answered = logs.coreEntries.map((e) => `${e.timestamp} ${e.message}`).join('\n');
  check(fromFiles.includes(answered), `core entries as in the daily files, in order:\n${answered}\n--- files:\n${fromFiles}`);
  // The plugin may have written more since; what was answered is a run of the file's lines.
  const deep = (v) => (v && typeof v === 'object' && !Array.isArray(v)
    ? Object.fromEntries(Object.entries(v).sort(([a], [b]) => (a < b ? -1 : 1)).map(([k, x]) => [k, deep(x)]))
    : Array.isArray(v) ? v.map(deep) : v);
  const sorted = (entry) => JSON.stringify(deep(entry));
  const pluginFile = readFileSync(join(data, 'logs', `plugin-${ID}.log`), 'utf8').trim().split('\n')
    .map((l) => sorted(JSON.parse(l))).join('\n');
  check(logs.pluginEntries.length > 0 && pluginFile.includes(logs.pluginEntries.map(sorted).join('\n')),
    `plugin entries are the plugin log: ${JSON.stringify(logs.pluginEntries)}`);
  const whole = (await call('plugin_logs', {})).structuredContent;
  check(!('pluginEntries' in whole) && whole.coreEntries.length > 0, 'without id: the program log alone');
  same(await refusal('plugin_logs', { id: ID, level: 'warning' }),
    { code: -32602, message: 'unknown level "warning"; valid levels: trace, debug, info, warn, error' }, 'level warning');

  // plugin.py rewritten to declare two commands: the write restarts the plugin.
  const source = readFileSync(join(template, 'plugin.py'), 'utf8');
  const commands = `
@app.command("folder.stats", "What the tile knows about its folder", {"type": "object"}, {"type": "object"})
def folder_stats(arguments):
    return {"echo": arguments, "tile": TILE}


@app.command("folder.names", "The names as a list")
def folder_names(arguments):
    return ["a", "b"]


`;
  const rewritten = source.replace('if __name__ == "__main__":', commands + 'if __name__ == "__main__":');
  check(rewritten !== source, 'plugin.py has its entry point');
  const write = (await call('plugin_write_file', { id: ID, path: 'plugin.py', content: rewritten })).structuredContent;
  check(startedOrStarting(write.reload, write.message), `the rewrite restarts the plugin: ${JSON.stringify(write)}`);
  check(await until(running, 60000), 'running after the rewrite');

  const listed = (await call('plugin_commands', { id: ID })).structuredContent;
  same(listed.commands.map((c) => c.name), ['folder.stats', 'folder.names'], 'declared commands in order');
  same(Object.keys(listed.commands[0]), ['description', 'inputSchema', 'name', 'outputSchema'], 'command keys sorted');

  raw.length = 0;
  const stats = await call('plugin_call', { id: ID, command: 'folder.stats', arguments: { n: 1, 'requestId': 'r1' } });
  same(stats.structuredContent, { echo: { n: 1, requestId: 'r1' }, tile: 'folder' }, 'object result as structuredContent');
  same(stats.content, [{ type: 'text', text: '{"echo":{"n":1,"requestId":"r1"},"tile":"folder"}' }], 'compact text item');
  const names = await call('plugin_call', { id: ID, command: 'folder.names', arguments: {} });
  check(!('structuredContent' in names), 'a list result carries no structuredContent');
  same(names.content, [{ type: 'text', text: '["a","b"]' }], 'list result as text');
  const unknown = 'unknown command; use plugin_commands to discover supported commands';
  same(await refusal('plugin_call', { id: ID, command: 'Folder.Stats', arguments: {} }), { code: -32602, message: unknown },
    'a name differing in case');
  same(await refusal('plugin_call', { id: ID, command: 'folder.stats', arguments: [] }),
    { code: -32602, message: 'command arguments must be an object of at most 512 KiB' }, 'arguments not an object');
  same(await refusal('plugin_commands', { id: 'nothing-here' }), { code: -32602, message: 'plugin "nothing-here" is not running' },
    'unknown plugin');
  await client.close();
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  child.kill('SIGTERM');
  const ended = await withTimeout(exited, 30000, 'SIGTERM').catch((e) => ({ code: String(e) }));
  check(ended.code === 0, `SIGTERM exit ${ended.code} ${ended.signal}`);
  if (failures.length === 0) rmSync(home, { recursive: true, force: true });
}
for (const f of failures) console.log('FAIL:', f);
console.log(failures.length ? `${failures.length} failures (folder ${home})` : 'ok');
process.exit(failures.length ? 1 : 0);
