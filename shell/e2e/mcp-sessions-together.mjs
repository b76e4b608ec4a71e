// The official MCP TypeScript client against `plivor-dev mcp-serve` with its session table full of
// sessions left behind without a DELETE (each made its `initialize`, `notifications/initialized`
// and `tools/list`, as a client whose close() sends none): new clients that connect together, two
// at a time and then 32 at a time, are all served, none ending the session of another; the full
// table is said once in the log, with the rule it applies.
//
//   node e2e/mcp-sessions-together.mjs <plivor-dev>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { connectClient, quietSchemaWarnings, rejections as reasons, serveMcp, someReasons as summary, stopServe, withTimeout } from './mcp-e2e.mjs';

const [plivorDev] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
quietSchemaWarnings();

// One session as the client leaves it behind, over plain HTTP: cheaper than a client of its own.
const HEADERS = { Accept: 'application/json, text/event-stream', 'Content-Type': 'application/json' };
async function leaveBehind(url) {
  const post = (body, sid) =>
    fetch(url, { method: 'POST', headers: sid ? { ...HEADERS, 'Mcp-Session-Id': sid } : HEADERS, body: JSON.stringify(body) });
  const init = await post({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: '2025-11-25', capabilities: {}, clientInfo: { name: 'left', version: '0' } } });
  await init.text();
  const sid = init.headers.get('mcp-session-id');
  if (init.status !== 200 || !sid) throw new Error(`initialize: ${init.status}`);
  const headers = { 'MCP-Protocol-Version': '2025-11-25' };
  const note = await fetch(url, { method: 'POST', headers: { ...HEADERS, ...headers, 'Mcp-Session-Id': sid }, body: JSON.stringify({ jsonrpc: '2.0', method: 'notifications/initialized' }) });
  await note.text();
  const list = await fetch(url, { method: 'POST', headers: { ...HEADERS, ...headers, 'Mcp-Session-Id': sid }, body: JSON.stringify({ jsonrpc: '2.0', id: 2, method: 'tools/list' }) });
  await list.text();
  if (list.status !== 200) throw new Error(`tools/list: ${list.status}`);
}

const folder = mkdtempSync(join(tmpdir(), 'plivor-mcp-together-'));
const server = serveMcp(plivorDev, folder);
try {
  const url = await withTimeout(server.listening, 60000, 'mcp-serve start');
  if (!url) throw new Error('mcp-serve ended before it listened: ' + (await server.exited).err);

  // A little more than the table holds (1,024), 64 at a time.
  const left = [];
  for (let round = 0; round < 17; round++) left.push(...reasons(await Promise.allSettled(Array.from({ length: 64 }, () => leaveBehind(url)))));
  check(left.length === 0, `${left.length} of 1088 sessions left behind failed: ${summary(left)}`);

  // New clients in groups that connect together, each group's work done before the next.
  const client = async () => {
    const c = await connectClient(url, 'plivor-together');
    try {
      if (!Array.isArray((await c.listTools()).tools)) throw new Error('no tools');
    } finally {
      await c.close();
    }
  };
  for (const [size, rounds] of [
    [2, 30],
    [32, 5],
  ]) {
    const lost = [];
    for (let round = 0; round < rounds; round++) {
      lost.push(...reasons(await withTimeout(Promise.allSettled(Array.from({ length: size }, client)), 60000, `${size} together`)));
    }
    check(lost.length === 0, `${lost.length} of ${size * rounds} clients connecting ${size} at a time failed: ${summary(lost)}`);
  }
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  const { ended, log } = await stopServe(server, folder);
  check(ended.code === 0, `SIGTERM exit ${ended.code} ${ended.signal}`);
  const full = log.split('\n').filter((l) => l.includes('the MCP session table is full'));
  check(full.length === 1 && full[0].includes('the session idle longest gives way'), `the full table is said once with its rule: ${full}`);
  check(!log.includes('refusing new MCP sessions'), 'no session refused');
  if (failures.length === 0) rmSync(folder, { recursive: true, force: true });
}
for (const f of failures) console.log('FAIL:', f);
console.log(failures.length ? `${failures.length} failures (folder ${folder})` : 'ok');
process.exit(failures.length ? 1 : 0);
