// 400 clients of the official MCP TypeScript client against `plivor-dev mcp-serve`, connected
// together and held open (each with its event stream), then each lists the tools, calls one and
// pings, all at once: every request is answered, and nothing is refused or closed under a request.
//
//   node e2e/mcp-many-clients.mjs <plivor-dev>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { holdClientsAtWork, quietSchemaWarnings, serveMcp, someReasons as summary, stopServe, withTimeout } from './mcp-e2e.mjs';

const [plivorDev] = process.argv.slice(2);
const CLIENTS = 400;
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
quietSchemaWarnings();

const folder = mkdtempSync(join(tmpdir(), 'plivor-mcp-many-'));
const server = serveMcp(plivorDev, folder);
try {
  const url = await withTimeout(server.listening, 60000, 'mcp-serve start');
  if (!url) throw new Error('mcp-serve ended before it listened: ' + (await server.exited).err);
  // 1,200 requests of 400 clients in one node process beside the sanitizer build's server: on two
  // busy cores well over a minute. The test asks that every one is answered, not how fast.
  const { clients, lostConnect, lost } = await holdClientsAtWork(url, CLIENTS, 'plivor-many', 150000);
  check(lostConnect.length === 0, `${lostConnect.length} of ${CLIENTS} connects failed: ${summary(lostConnect)}`);
  check(lost.length === 0, `${lost.length} of ${clients.length} held clients failed: ${summary(lost)}`);
  await Promise.allSettled(clients.map((c) => c.close()));
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  const { ended, log } = await stopServe(server, folder);
  check(ended.code === 0, `SIGTERM exit ${ended.code} ${ended.signal}`);
  check(!log.includes('refusing new connections'), 'no connection refused');
  if (failures.length === 0) rmSync(folder, { recursive: true, force: true });
}
for (const f of failures) console.log('FAIL:', f);
console.log(failures.length ? `${failures.length} failures (folder ${folder})` : 'ok');
process.exit(failures.length ? 1 : 0);
