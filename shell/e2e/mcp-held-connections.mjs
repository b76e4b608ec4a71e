// The official MCP TypeScript client against `plivor-dev mcp-serve` while more raw connections
// than its connection table holds are held: first keep-alive connections that each send a cheap
// request (`GET /nothing`, 404) every 5 s, then request heads announcing a 100,000-byte body that
// comes a byte a second. Each connection that the server closes comes back, as a client that keeps
// trying would. A fresh client connects, lists the tools and pings: it is served, and the slow
// bodies are cut rather than held for the whole body deadline.
//
//   node e2e/mcp-held-connections.mjs <plivor-dev>
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import net from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { connectClient, quietSchemaWarnings, serveMcp, stopServe, until, withTimeout } from './mcp-e2e.mjs';

const [plivorDev] = process.argv.slice(2);
const failures = [];
const check = (ok, what) => {
  if (!ok) failures.push(what);
};
quietSchemaWarnings();
// More than the connection table holds: 2,048, fewer when the server may not open that many
// descriptors (and a quarter more for connections waiting beside them) beside the 512 it keeps
// for the rest of the program; a fifth of what is left then waits.
const hard = Number(execFileSync('sh', ['-c', 'ulimit -Hn'], { encoding: 'utf8' }).trim());
const room = Math.max(hard - 512, 0);
const BOUND = Number.isNaN(hard) || hard >= 2048 + 513 + 512 ? 2048 : room - Math.min(room, Math.max(Math.floor(room / 5), 1));
const HOGS = BOUND + 76;

// `count` connections kept up by `behave(socket, stats)`, each reopened `pause` ms after it closes.
function hold(port, count, pause, behave) {
  const stats = { answers: 0, answered: new Set(), closed: 0, sent: 0 };
  const sockets = new Set();
  let stopped = false;
  const open = (i) => {
    if (stopped) return;
    const socket = net.connect(port, '127.0.0.1');
    sockets.add(socket);
    socket.on('error', () => {});
    socket.on('data', (chunk) => {
      const n = chunk.toString('latin1').split('HTTP/1.1 ').length - 1;
      stats.answers += n;
      if (n > 0) stats.answered.add(i);
    });
    socket.on('close', () => {
      sockets.delete(socket);
      stats.closed++;
      behave.stop?.(socket);
      setTimeout(() => open(i), pause);
    });
    socket.on('connect', () => behave.start(socket, stats));
  };
  for (let i = 0; i < count; i++) open(i);
  return {
    stats,
    stop() {
      stopped = true;
      for (const s of sockets) s.destroy();
    },
  };
}

const timers = new Map();
const cheap = {
  start(socket, stats) {
    const send = () => {
      if (!socket.destroyed) {
        socket.write('GET /nothing HTTP/1.1\r\nHost: localhost\r\n\r\n');
        stats.sent++;
      }
    };
    send();
    timers.set(socket, setInterval(send, 5000));
  },
  stop(socket) {
    clearInterval(timers.get(socket));
    timers.delete(socket);
  },
};
const slowBody = {
  start(socket, stats) {
    socket.write(
      'POST /mcp HTTP/1.1\r\nHost: localhost\r\nAccept: application/json, text/event-stream\r\n' +
        'Content-Type: application/json\r\nContent-Length: 100000\r\n\r\n{',
    );
    stats.sent++;
    timers.set(socket, setInterval(() => socket.destroyed || socket.write(' '), 1000));
  },
  stop: cheap.stop,
};

// A fresh client's whole visit: connect, list, ping, close.
async function fresh(url) {
  const client = await connectClient(url, 'plivor-fresh');
  try {
    if (!Array.isArray((await client.listTools()).tools)) throw new Error('no tools');
    await client.ping();
  } finally {
    await client.close();
  }
}

const folder = mkdtempSync(join(tmpdir(), 'plivor-mcp-held-conn-'));
const server = serveMcp(plivorDev, folder);
try {
  const url = await withTimeout(server.listening, 60000, 'mcp-serve start');
  if (!url) throw new Error('mcp-serve ended before it listened: ' + (await server.exited).err);
  const port = Number(new URL(url).port);

  // Keep-alive connections that keep sending: every one answered once before the fresh client comes.
  const cheapHogs = hold(port, HOGS, 5000, cheap);
  check(await until(() => cheapHogs.stats.answered.size >= HOGS, 30000), `cheap hogs answered: ${cheapHogs.stats.answered.size}`);
  await withTimeout(fresh(url), 30000, 'a fresh client beside keep-alive connections').catch((e) =>
    failures.push(`a fresh client beside ${HOGS} keep-alive connections: ${e?.message ?? e}`),
  );
  cheapHogs.stop();

  // Bodies that trickle in: cut, so the fresh client finds room.
  const slowHogs = hold(port, HOGS, 1000, slowBody);
  check(await until(() => slowHogs.stats.sent >= HOGS, 30000), `slow heads sent: ${slowHogs.stats.sent}`);
  await withTimeout(fresh(url), 30000, 'a fresh client beside slow bodies').catch((e) =>
    failures.push(`a fresh client beside ${HOGS} slow bodies: ${e?.message ?? e}`),
  );
  // Held for the 60 s body deadline, a slow body would not have ended yet.
  check(await until(() => slowHogs.stats.closed >= HOGS, 20000), `slow bodies cut: ${slowHogs.stats.closed} of ${HOGS}`);
  slowHogs.stop();
} catch (e) {
  failures.push(String(e?.stack ?? e));
} finally {
  const { ended } = await stopServe(server, folder);
  check(ended.code === 0, `SIGTERM exit ${ended.code} ${ended.signal}`);
  if (failures.length === 0) rmSync(folder, { recursive: true, force: true });
}
for (const f of failures) console.log('FAIL:', f);
console.log(failures.length ? `${failures.length} failures (folder ${folder})` : 'ok');
process.exit(failures.length ? 1 : 0);
