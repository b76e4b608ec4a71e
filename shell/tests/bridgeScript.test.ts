// The script the host injects, run as the host runs it: at document start of a page of its own,
// before any of the page's scripts, with a message channel that answers like the host's.
import source from '../../app/host/bridge_script.js?raw';
// @ts-expect-error the DOM library the tests run in ships no type declarations
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';

const SECRET = '5ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e75ec4e7aaaa';
const KEY = 'de11fe4yde11fe4yde11fe4yde11fe4y';
const DRAG = 'plivor://drag-drop';

type Message = { secret: string; cmd: string; args: Record<string, unknown> };
type Answer = (m: Message) => unknown;

/* eslint-disable @typescript-eslint/no-explicit-any */
function page(url = 'plivor://localhost/index.html', answer: Answer = (m) => ({ ok: m.cmd })) {
  const dom = new JSDOM('<!doctype html><p>page</p>', { url, runScripts: 'outside-only' });
  const win = dom.window as any;
  const sent: Message[] = [];
  const errors: unknown[] = [];
  win.console.error = (e: unknown) => errors.push(e);
  win.webkit = {
    messageHandlers: {
      plivor: {
        postMessage(m: string) {
          const message = JSON.parse(m) as Message;
          sent.push(message);
          return Promise.resolve(JSON.stringify(answer(message)));
        },
      },
    },
  };
  win.eval(`${source}(${JSON.stringify(SECRET)}, ${JSON.stringify(KEY)}, "bar", ${JSON.stringify(DRAG)});`);
  const deliver = (key: string, event: string, payload: unknown, addressed: string | null = null) =>
    win.eval(`window.__PLIVOR_DELIVER__(${JSON.stringify(key)}, ${JSON.stringify(event)}, ${JSON.stringify(payload)}, ${JSON.stringify(addressed)})`);
  // Taken once, as the shell's boot takes it.
  const api = win.__PLIVOR__;
  return { win, api, sent, errors, deliver, cmds: () => sent.map((m) => m.cmd) };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('where the bridge exists', () => {
  it.each([
    ['the app origin', 'plivor://localhost/index.html', true],
    ['another port', 'plivor://localhost:8080/index.html', false],
    ['plain http', 'http://localhost/index.html', false],
    ['the asset scheme', 'asset://localhost/index.html', false],
  ])('%s', (_name, url, bridged) => {
    const { win, api } = page(url);
    expect(typeof win.__PLIVOR_DELIVER__).toBe(bridged ? 'function' : 'undefined');
    expect(typeof api).toBe(bridged ? 'object' : 'undefined');
  });

  it('needs the host channel', () => {
    const dom = new JSDOM('', { url: 'plivor://localhost/', runScripts: 'outside-only' });
    dom.window.eval(`${source}("s", "k", "bar", "d");`);
    expect(typeof (dom.window as any).__PLIVOR__).toBe('undefined');
  });
});

describe('the page never reaches the secret', () => {
  it('is handed out once, frozen, and its delivery cannot be replaced', () => {
    const { win, api } = page();
    expect(api.label).toBe('bar');
    expect(win.__PLIVOR__).toBeUndefined();
    expect(Object.isFrozen(api)).toBe(true);
    expect(Object.getOwnPropertyDescriptor(win, '__PLIVOR_DELIVER__')?.writable).toBe(false);
  });

  it('uses what it took at start, not what the page puts in its place', async () => {
    const { win, api, sent } = page();
    win.eval(`
      window.seen = [];
      const realStringify = JSON.stringify;
      JSON.stringify = (v) => { const t = realStringify(v); seen.push(t); return t; };
      JSON.parse = (t) => { seen.push(t); return {}; };
      const then = Promise.prototype.then;
      Promise.prototype.then = function (a, b) { seen.push('then'); return then.call(this, a, b); };
      window.webkit.messageHandlers.plivor.postMessage = (m) => { seen.push(m); return Promise.resolve('{}'); };
    `);
    await expect(api.invoke('get_ui_state', { from: 'page' })).resolves.toBe('get_ui_state');
    expect((win.seen as unknown[]).some((t) => String(t).includes(SECRET))).toBe(false);
    expect(sent).toEqual([{ secret: SECRET, cmd: 'get_ui_state', args: { from: 'page' } }]);
  });
});

describe('commands', () => {
  it('rejects with the host error text, and with a text for arguments that are not JSON', async () => {
    const { win, api, sent } = page('plivor://localhost/', (m) => (m.cmd === 'bad' ? { error: 'bad: refused' } : { ok: null }));
    await expect(api.invoke('bad', {})).rejects.toBe('bad: refused');
    const rejected = api.invoke('big', { n: win.BigInt(1) });
    await expect(rejected).rejects.toMatch(/BigInt/);
    expect(sent.map((m) => m.cmd)).toEqual(['bad']);
  });

  it('sends emit without a target to every window and emit_to with one', async () => {
    const { api, sent } = page();
    await api.emit('e', undefined);
    await api.emit('e', 2, 'settings');
    expect(sent.map((m) => [m.cmd, m.args])).toEqual([
      ['plugin:event|emit', { event: 'e', payload: null }],
      ['plugin:event|emit_to', { target: 'settings', event: 'e', payload: 2 }],
    ]);
  });

  it('turns a path into an asset URL one encoded segment at a time', () => {
    const { api } = page();
    expect(api.convertFileSrc('/home/a b/%2e%2e/x#y.png')).toBe('asset://localhost/home/a%20b/%252e%252e/x%23y.png');
  });
});

describe('events', () => {
  it('registers once per name, delivers by key and target, and unregisters with the last listener', async () => {
    const { api, deliver, cmds, errors } = page();
    const got: string[] = [];
    const stopAny = await api.listen('ping', (e: { payload: unknown }) => got.push(`any:${e.payload}`));
    await api.listen('ping', () => {
      throw new Error('one listener fails');
    });
    const stopBar = await api.listen('ping', (e: { payload: unknown }) => got.push(`bar:${e.payload}`), 'bar');
    deliver('wrong-key', 'ping', 1);
    deliver(KEY, 'ping', 2);
    deliver(KEY, 'ping', 3, 'bar');
    deliver(KEY, 'ping', 4, 'settings');
    expect(got).toEqual(['any:2', 'any:3', 'bar:3', 'any:4']);
    expect(errors).toHaveLength(3);
    expect(cmds()).toEqual(['plugin:event|listen']);
    await stopAny();
    await stopAny();
    await stopBar();
    expect(cmds()).toEqual(['plugin:event|listen']);
    deliver(KEY, 'ping', 5);
    expect(errors).toHaveLength(4);
  });

  it('sends unlisten when the last listener of a name goes', async () => {
    const { api, cmds } = page();
    const stop = await api.listen('solo', () => {});
    await stop();
    expect(cmds()).toEqual(['plugin:event|listen', 'plugin:event|unlisten']);
  });

  it.each([
    ['a handler that is no function', ['e', 'nope'], 'listen needs a function'],
    ['a target that is no label', ['e', () => {}, 7], 'listen: the target is a window label'],
  ])('refuses %s', async (_name, args, message) => {
    const { api, sent } = page();
    await expect(api.listen(...args)).rejects.toBe(message);
    expect(sent).toEqual([]);
  });

  it('hands file drags sent to this window to the drop handler', async () => {
    const { api, deliver, sent } = page();
    const drops: unknown[] = [];
    await api.onDragDrop((p: unknown) => drops.push(p));
    deliver(KEY, DRAG, { type: 'drop', paths: ['/tmp/a'] }, 'bar');
    deliver(KEY, DRAG, { type: 'drop', paths: ['/tmp/b'] });
    await settle();
    expect(drops).toEqual([{ type: 'drop', paths: ['/tmp/a'] }]);
    expect(sent.map((m) => [m.cmd, m.args])).toEqual([['plugin:event|listen', { event: DRAG }]]);
  });
});
