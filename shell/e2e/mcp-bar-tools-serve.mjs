// The official MCP TypeScript client against `plivor-dev mcp-serve`, which runs no bar window:
// both capture tools answer at once that the bar is not running, while the configuration tools
// work on the folder's config.json.
//
//   node e2e/mcp-bar-tools-serve.mjs <plivor-dev>
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { serveMcp } from './mcp-e2e.mjs';

const [plivorDev] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
const withTimeout = (promise, ms, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} timed out`)), ms))]);

const home = mkdtempSync(join(tmpdir(), 'plivor-bar-serve-'));
const data = join(home, '.plivor');
const env = { ...process.env, HOME: home, NO_AT_BRIDGE: '1' };
const { child, listening, exited } = serveMcp(plivorDev, data, { env });
const client = new Client({ name: 'plivor-test', version: '0.0.0' });
async function call(name, args) {
  try {
    return await withTimeout(client.callTool({ name, arguments: args }), 30000, name);
  } catch (e) {
    if (typeof e?.code !== 'number') throw e;
    return { error: { code: e.code, message: String(e.message).replace(/^MCP error -?\d+: /, '') } };
  }
}

try {
  const url = await withTimeout(listening, 60000, 'mcp-serve start');
  if (!url) throw new Error('mcp-serve ended before it listened: ' + (await exited).err);
  await withTimeout(client.connect(new StreamableHTTPClientTransport(new URL(url))), 30000, 'initialize');
  await client.listTools();
  for (const [name, args] of [['bar_screenshot', { scale: 2 }], ['bar_ui_state', { action: 'open_settings' }]]) {
    const started = Date.now();
    const answer = await call(name, args);
    const took = Date.now() - started;
    check(answer.error?.code === -32603 && answer.error.message === 'the bar is not running or its window is gone', `${name}: ${JSON.stringify(answer)}`);
    // Not the 10 s wait for a port that never reads.
    check(took < 9000, `${name} answered after ${took} ms`);
    console.log(`${name} answered in ${took} ms`);
  }
  const moved = await call('bar_set_position', { position: 'top', extra: 1 });
  check(moved.structuredContent?.message === 'bar moved to layout.position=top', `bar_set_position: ${JSON.stringify(moved)}`);
  const file = JSON.parse(readFileSync(join(data, 'config.json'), 'utf8'));
  check(file.layout?.position === 'top', `config.json: ${JSON.stringify(file.layout)}`);
  const state = await call('bar_get_state', { ignored: true });
  check(state.structuredContent?.layout?.position === 'top' && Array.isArray(state.structuredContent?.plugins), `bar_get_state: ${JSON.stringify(state).slice(0, 300)}`);
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  await client.close().catch(() => {});
  child.kill('SIGTERM');
  const ended = await withTimeout(exited, 30000, 'SIGTERM').catch((e) => ({ code: String(e) }));
  check(ended.code === 0, `SIGTERM exit ${ended.code} ${ended.signal}`);
  if (failures.length === 0) rmSync(home, { recursive: true, force: true });
}
for (const f of failures) console.log('FAIL:', f);
console.log(failures.length ? `${failures.length} failures (folder ${home})` : 'ok');
process.exit(failures.length ? 1 : 0);
