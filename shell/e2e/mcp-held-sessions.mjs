// The official MCP TypeScript client against `plivor-dev mcp-serve` with many sessions at once:
// 200 clients connected together and kept open (each with its event stream), then each lists the
// tools, calls one and pings, every request answered; then clients that connect and close without
// a DELETE, as the client's close() does, until the session table is full and past it: a new
// client is still served, and the full table is said once in the log.
//
//   node e2e/mcp-held-sessions.mjs <plivor-dev>
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { connectClient, holdClientsAtWork, quietSchemaWarnings, rejections as reasons, serveMcp, someReasons as summary, stopServe, withTimeout } from './mcp-e2e.mjs';

const [plivorDev] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
quietSchemaWarnings();

const folder = mkdtempSync(join(tmpdir(), 'plivor-mcp-held-'));
const server = serveMcp(plivorDev, folder);
const connect = (url) => connectClient(url, 'plivor-held');
try {
  const url = await withTimeout(server.listening, 60000, 'mcp-serve start');
  if (!url) throw new Error('mcp-serve ended before it listened: ' + (await server.exited).err);

  // 200 at once, all connected before any of them does its work.
  const { clients, lostConnect, lost } = await holdClientsAtWork(url, 200, 'plivor-held', 120000);
  check(lostConnect.length === 0, `${lostConnect.length} of 200 connects failed: ${summary(lostConnect)}`);
  check(lost.length === 0, `${lost.length} of ${clients.length} held sessions failed: ${summary(lost)}`);
  // close() sends no DELETE: these 200 sessions stay behind in the table.
  await Promise.allSettled(clients.map((c) => c.close()));

  // More sessions left behind than the table holds (1,024), fifty at a time.
  const left = [];
  for (let round = 0; round < 18; round++) {
    const batch = await Promise.allSettled(
      Array.from({ length: 50 }, async () => {
        const c = await connect(url);
        await c.close();
      }),
    );
    left.push(...reasons(batch));
  }
  check(left.length === 0, `${left.length} of 900 connect-and-close clients failed: ${summary(left)}`);
  const late = await withTimeout(connect(url), 30000, 'connect past a full table');
  check(Array.isArray((await late.listTools()).tools), 'tools/list past a full table');
  await late.close();
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  const { ended, log } = await stopServe(server, folder);
  check(ended.code === 0, `SIGTERM exit ${ended.code} ${ended.signal}`);
  const full = log.split('\n').filter((l) => l.includes('the MCP session table is full'));
  check(full.length === 1, `the full table is said once: ${full.length} lines`);
  check(!log.includes('refusing new MCP sessions'), 'no session refused');
  if (failures.length === 0) rmSync(folder, { recursive: true, force: true });
}
for (const f of failures) console.log('FAIL:', f);
console.log(failures.length ? `${failures.length} failures (folder ${folder})` : 'ok');
process.exit(failures.length ? 1 : 0);
