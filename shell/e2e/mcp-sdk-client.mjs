// The official MCP TypeScript client against `plivor-dev mcp-serve` over Streamable HTTP: the
// server information exactly, the instructions byte for byte, ping, the listings the client
// validates, 200 sessions at once, and a deleted session; then the command's own start error and
// its signal exits.
//
//   node e2e/mcp-sdk-client.mjs <plivor-dev> <instructions file>
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { recordingFetch, serveMcp } from './mcp-e2e.mjs';

const [plivorDev, instructionsFile] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
const same = (a, b, what) => check(JSON.stringify(a) === JSON.stringify(b), `${what}: ${JSON.stringify(a)}`);

const serve = (folder, port) => serveMcp(plivorDev, folder, { port });

const withTimeout = (promise, ms, what) =>
  Promise.race([promise, new Promise((_, reject) => setTimeout(() => reject(new Error(`${what} timed out`)), ms))]);

const folders = [];
const newFolder = () => {
  folders.push(mkdtempSync(join(tmpdir(), 'plivor-mcp-sdk-')));
  return folders.at(-1);
};
const folder = newFolder();
const server = serve(folder, 0);
try {
  const url = await withTimeout(server.listening, 60000, 'mcp-serve start');
  if (!url) throw new Error('mcp-serve ended before it listened: ' + (await server.exited).err);

  // Every answer as sent, beside what the client makes of it.
  const raw = [];
  const transport = new StreamableHTTPClientTransport(new URL(url), { fetch: recordingFetch(raw) });
  const client = new Client({ name: 'plivor-test', version: '0.0.0' });
  await withTimeout(client.connect(transport), 30000, 'initialize');

  const init = raw.find((m) => m.result?.serverInfo)?.result;
  same(init?.serverInfo, { name: 'plivor', version: '1.5.0' }, 'serverInfo');
  same(Object.keys(init?.capabilities ?? {}).sort(), ['prompts', 'tools'], 'capabilities');
  same(init?.capabilities?.tools, {}, 'tools capability');
  same(init?.capabilities?.prompts, {}, 'prompts capability');
  same(client.getServerVersion(), { name: 'plivor', version: '1.5.0' }, 'client serverVersion');
  const expected = readFileSync(instructionsFile);
  check(expected.length === 1449, `instructions file has ${expected.length} bytes`);
  check(Buffer.from(client.getInstructions() ?? '', 'utf8').equals(expected), 'instructions byte for byte');
  check(typeof transport.sessionId === 'string' && /^[0-9a-f-]{36}$/.test(transport.sessionId), 'session id');

  raw.length = 0;
  same(await client.ping(), {}, 'ping');
  same(raw[0]?.result, {}, 'ping as sent');
  const tools = await client.listTools();  // the client validates every listed tool
  check(Array.isArray(tools.tools), 'tools/list');
  const names = tools.tools.map((t) => t.name);
  same(names, [...names].sort(), 'tools sorted by name');
  const prompts = await client.listPrompts();
  check(Array.isArray(prompts.prompts), 'prompts/list');

  // 200 sessions at once, each with its event stream and a few calls, every request served:
  // the endpoint makes room by closing connections after their answers, not by resetting a
  // client's idle ones, and nothing is refused. Loopback only, bounded in count and time.
  const many = await withTimeout(
    Promise.allSettled(
      Array.from({ length: 200 }, async () => {
        const c = new Client({ name: 'plivor-load', version: '0.0.0' });
        const t = new StreamableHTTPClientTransport(new URL(url));
        await c.connect(t);
        try {
          for (let i = 0; i < 3; i++) await c.ping();
          await c.callTool({ name: 'plugin_list', arguments: {} });
        } finally {
          await t.terminateSession().catch(() => {});
          await c.close();
        }
      }),
    ),
    150000,
    '200 sessions',
  );
  const lost = many.filter((r) => r.status === 'rejected').map((r) => String(r.reason?.message ?? r.reason));
  check(lost.length === 0, `${lost.length} of 200 sessions failed: ${[...new Set(lost)].slice(0, 3).join(' | ')}`);

  const session = transport.sessionId;
  await transport.terminateSession();
  await client.close();
  const after = await fetch(url, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Accept: 'application/json, text/event-stream', 'Mcp-Session-Id': session },
    body: JSON.stringify({ jsonrpc: '2.0', id: 9, method: 'ping' }),
  });
  same([after.status, await after.text()], [404, 'Not Found: Session not found'], 'after DELETE');

  // A port held by another listener: the start error on standard error, exit 1.
  const holder = createServer();
  await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
  const held = holder.address().port;
  const second = serve(newFolder(), held);
  const failed = await withTimeout(second.exited, 60000, 'held port');
  holder.close();
  check(failed.code === 1, `held port exit ${failed.code}`);
  check(failed.out === '', 'nothing on standard output for a failed start');
  check(
    failed.err.startsWith(`cannot bind the MCP server to 127.0.0.1:${held}: `) &&
      failed.err.endsWith('; the port is configurable via "mcp.port" in config.json\n'),
    'start error text: ' + failed.err,
  );

  // SIGINT ends a second server with 0, as SIGTERM ends the first below.
  const third = serve(newFolder(), 0);
  check((await withTimeout(third.listening, 60000, 'third start')) !== null, 'third start');
  third.child.kill('SIGINT');
  const interrupted = await withTimeout(third.exited, 30000, 'SIGINT');
  check(interrupted.code === 0, `SIGINT exit ${interrupted.code} ${interrupted.signal}`);
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  server.child.kill('SIGTERM');
  const ended = await withTimeout(server.exited, 30000, 'SIGTERM').catch((e) => ({ code: String(e) }));
  check(ended.code === 0, `SIGTERM exit ${ended.code} ${ended.signal}`);
  const logs = join(folder, 'logs');
  const log = readdirSync(logs).map((f) => readFileSync(join(logs, f), 'utf8')).join('');
  check(/"message":"MCP server listening at http:\/\/127\.0\.0\.1:\d+\/mcp"/.test(log), 'listening line in logs/');
  if (failures.length === 0) for (const f of folders) rmSync(f, { recursive: true, force: true });
}
for (const f of failures) console.log('FAIL:', f);
console.log(failures.length ? `${failures.length} failures (folder ${folder})` : 'ok');
process.exit(failures.length ? 1 : 0);
