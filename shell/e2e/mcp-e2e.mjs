// The MCP end-to-end scripts' shared plumbing.
import { execFileSync, spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { Client } from '@modelcontextprotocol/sdk/client/index.js';
import { StreamableHTTPClientTransport } from '@modelcontextprotocol/sdk/client/streamableHttp.js';
import { AjvJsonSchemaValidator } from '@modelcontextprotocol/sdk/validation/ajv';

// `plivor-dev mcp-serve` started for a test: `listening` gives its URL once it prints it (null if
// it ends first), `exited` its exit status with everything it wrote.

export function serveMcp(plivorDev, folder, { port = 0, env } = {}) {
  const child = spawn(plivorDev, ['mcp-serve', folder, '--port', String(port)], {
    stdio: ['ignore', 'pipe', 'pipe'],
    ...(env ? { env } : {}),
  });
  let out = '';
  let err = '';
  const exited = new Promise((resolve) => child.on('exit', (code, signal) => resolve({ code, signal, out, err })));
  const listening = new Promise((resolve) => {
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const m = out.match(/^listening (http:\/\/127\.0\.0\.1:\d+\/mcp)\n/);
      if (m) resolve(m[1]);
    });
    child.stderr.on('data', (chunk) => (err += chunk));
    exited.then(() => resolve(null));
  });
  return { child, listening, exited };
}

// A fetch for the client's transport that keeps every answer as sent in `raw`, beside what the
// client makes of it.
export function recordingFetch(raw) {
  return async (input, init) => {
    const response = await fetch(input, init);
    if (init?.method === 'POST' && (response.headers.get('content-type') ?? '').startsWith('text/event-stream')) {
      const text = await response.clone().text();
      for (const line of text.split('\n')) if (line.startsWith('data: ') && line.length > 6) raw.push(JSON.parse(line.slice(6)));
    }
    return response;
  };
}

// What a write or reload answers once its 5 s wait is over: the plugin running, or the documented
// "still starting" answer that a slow machine gets while a first run builds the plugin's
// environment. The agent is told to poll then; the tests do the same.
export function startedOrStarting(reload, message) {
  return reload?.status === 'running' || (reload?.status === 'starting' && (message ?? '').includes(' is still starting after 5s'));
}

export async function until(pred, ms = 20000) {
  for (const end = Date.now() + ms; Date.now() < end; await new Promise((resolve) => setTimeout(resolve, 100))) {
    if (await pred()) return true;
  }
  return pred();
}

export const withTimeout = (promise, ms, what) => {
  let timer;
  const late = new Promise((_, reject) => (timer = setTimeout(() => reject(new Error(`${what} timed out`)), ms)));
  return Promise.race([promise, late]).finally(() => clearTimeout(timer));
};

// Connects `client` to the real program's endpoint on `port`, which comes up with the bar: the
// first connects may find nobody listening yet. Throws the last failure after `ms`.
export async function connectWhenListening(client, port, transport, ms = 60000) {
  const url = new URL(`http://127.0.0.1:${port}/mcp`);
  for (const end = Date.now() + ms; ; ) {
    try {
      await withTimeout(client.connect(transport(url)), 10000, 'initialize');
      return;
    } catch (e) {
      if (Date.now() > end) throw new Error(`no MCP endpoint on ${url}: ${e?.message ?? e}`);
      await new Promise((resolve) => setTimeout(resolve, 250));
    }
  }
}

// A desktop tool's output, or '' when it fails (a window being re-mapped may be gone for a moment).
export const xOut = (cmd, ...args) => {
  try {
    return execFileSync(cmd, args, { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return '';
  }
};
// A window's _NET_WM_STRUT_PARTIAL, its twelve numbers, or [] while none is set.
// The bar as drawn, on the screen: the window's bounding shape extents (its rows, with no
// compositing manager), placed at the window's corner. The window spans the work area's width and
// keeps the height it grew to, so the bar is read here, not from the window.
export function drawnOf(window) {
  const info = xOut('xwininfo', '-shape', '-id', window);
  const n = (re) => Number(info.match(re)?.[1] ?? NaN);
  const shape = info.match(/Window shape extents: +(\d+)x(\d+)\+(-?\d+)\+(-?\d+)/)?.slice(1).map(Number) ?? [NaN, NaN, NaN, NaN];
  return { x: n(/Absolute upper-left X: +(-?\d+)/) + shape[2], y: n(/Absolute upper-left Y: +(-?\d+)/) + shape[3], w: shape[0], h: shape[1] };
}

export const strutOf = (window) =>
  (xOut('xprop', '-id', window, '_NET_WM_STRUT_PARTIAL').split('= ')[1] ?? '').split(',').map(Number).filter((n) => !Number.isNaN(n));

// Ends a `serveMcp` server with SIGTERM: its exit status (or the timeout's text) and its log.
export async function stopServe(server, folder) {
  server.child.kill('SIGTERM');
  const ended = await withTimeout(server.exited, 30000, 'SIGTERM').catch((e) => ({ code: String(e) }));
  const logs = join(folder, 'logs');
  const log = readdirSync(logs).map((f) => readFileSync(join(logs, f), 'utf8')).join('');
  return { ended, log };
}

// For the scripts that run many SDK clients at once. The client's schema compiler warns about
// every integer format of every listed tool, once per client: those warnings are dropped.
export function quietSchemaWarnings() {
  const warn = console.warn;
  console.warn = (...args) => {
    if (!String(args[0]).startsWith('unknown format')) warn(...args);
  };
}

// The clients of a script share their compiled tool output schemas. Each client compiles every
// tool's schema when it lists the tools, in one synchronous pass: hundreds of clients doing so in
// one node process held its event loop for over two minutes on two busy cores, while the
// connections their next requests had just opened sat silent until the server closed them.
const sharedValidator = (() => {
  const ajv = new AjvJsonSchemaValidator();
  const compiled = new Map();
  return {
    getValidator(schema) {
      const key = JSON.stringify(schema);
      if (!compiled.has(key)) compiled.set(key, ajv.getValidator(schema));
      return compiled.get(key);
    },
  };
})();

// An SDK client connected to `url`.
export async function connectClient(url, name) {
  const client = new Client({ name, version: '0.0.0' }, { jsonSchemaValidator: sharedValidator });
  await client.connect(new StreamableHTTPClientTransport(new URL(url)));
  return client;
}

// The reasons of the rejected among settled promises, with their cause: "fetch failed" alone
// does not say that the server closed the socket.
export const rejections = (settled) =>
  settled
    .filter((r) => r.status === 'rejected')
    .map((r) => `${r.reason?.message ?? r.reason}${r.reason?.cause ? ` (${r.reason.cause.message ?? r.reason.cause})` : ''}`);

// The first few distinct reasons, for a failure's line.
export const someReasons = (lost) => [...new Set(lost)].slice(0, 3).join(' | ');

// `count` SDK clients connected together and held open, then each lists the tools, calls one and
// pings: the clients connected, and the reasons of the connects and of the work that failed.
export async function holdClientsAtWork(url, count, name, workMs) {
  const connected = await withTimeout(Promise.allSettled(Array.from({ length: count }, () => connectClient(url, name))), 60000, `connect ${count}`);
  const clients = connected.filter((r) => r.status === 'fulfilled').map((r) => r.value);
  const worked = await withTimeout(
    Promise.allSettled(
      // Each request may wait as long as the work as a whole (the client's own default is 60 s).
      clients.map(async (c) => {
        const wait = { timeout: workMs };
        await c.listTools(undefined, wait);
        await c.callTool({ name: 'plugin_list', arguments: {} }, undefined, wait);
        await c.ping(wait);
      }),
    ),
    workMs,
    `work of ${count}`,
  );
  return { clients, lostConnect: rejections(connected), lost: rejections(worked) };
}
