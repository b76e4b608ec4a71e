import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { configureWrappersForTests, errorText, invokeCommand, invokeSerial, uiLog } from '../src/ipc/wrappers';
import { listenGroup } from '../src/ipc/events';
import { fixtureBackend } from '../src/preview/fixture';
import { deferred, FakeBridge, flush, install } from './fakeBridge';

let clock = 0;
let bridge: FakeBridge;

beforeEach(() => {
  clock = 0;
  bridge = new FakeBridge();
  install(bridge);
  configureWrappersForTests({ now: () => clock });
});
afterEach(() => install(null));

const logLines = () => bridge.commands('ui_log').map((c) => c.args);

describe('uiLog de-duplication', () => {
  it.each([
    { name: 'repeats inside 30 s are dropped', times: [0, 10_000, 31_000], dedup: true, sent: 2 },
    { name: 'exactly 30 s later is sent again', times: [0, 30_000], dedup: true, sent: 2 },
    { name: 'a dropped line does not refresh the key', times: [0, 20_000, 30_000], dedup: true, sent: 2 },
    { name: 'deduplicate false sends everything', times: [0, 10_000, 31_000], dedup: false, sent: 3 },
  ])('$name', async ({ times, dedup, sent }) => {
    for (const t of times) {
      clock = t;
      uiLog('warn', 'same', { pluginId: 'clock', deduplicate: dedup });
    }
    await flush();
    expect(logLines()).toHaveLength(sent);
  });

  it('keys on plugin, level and message but not on fields', async () => {
    uiLog('warn', 'm', { fields: { a: 1 } });
    uiLog('warn', 'm', { fields: { a: 2 } });
    uiLog('error', 'm');
    uiLog('warn', 'm', { pluginId: 'a' });
    uiLog('warn', 'm', { pluginId: 'b' });
    await flush();
    expect(logLines()).toEqual([
      { level: 'warn', message: 'm', fields: { a: 1 }, pluginId: null },
      { level: 'error', message: 'm', fields: null, pluginId: null },
      { level: 'warn', message: 'm', fields: null, pluginId: 'a' },
      { level: 'warn', message: 'm', fields: null, pluginId: 'b' },
    ]);
  });

  it('stops logging for the page after one failed ui_log call', async () => {
    bridge.answers.ui_log = () => Promise.reject('log refused');
    uiLog('info', 'first');
    await flush();
    uiLog('info', 'second');
    uiLog('error', 'third');
    await flush();
    expect(logLines().map((l) => l.message)).toEqual(['first']);
  });
});

describe('invokeSerial', () => {
  it('runs queued commands one at a time in issue order and survives a failure', async () => {
    const gates = [deferred<unknown>(), deferred<unknown>(), deferred<unknown>()];
    const order: string[] = [];
    let n = 0;
    bridge.answers.open_tooltip = () => {
      const i = n++;
      order.push(`start ${i}`);
      return gates[i].promise.finally(() => order.push(`end ${i}`));
    };
    const first = invokeSerial('open_tooltip', { text: 'a', trigger: { x: 0, y: 0, w: 1, h: 1 } });
    const second = invokeSerial('open_tooltip', { text: 'b', trigger: { x: 0, y: 0, w: 1, h: 1 } });
    const third = invokeSerial('open_tooltip', { text: 'c', trigger: { x: 0, y: 0, w: 1, h: 1 } });
    await flush();
    expect(order).toEqual(['start 0']);
    gates[0].resolve('one');
    await flush();
    expect(order).toEqual(['start 0', 'end 0', 'start 1']);
    gates[1].reject('second failed');
    await flush();
    gates[2].resolve('three');
    await expect(first).resolves.toBe('one');
    await expect(second).rejects.toBe('second failed');
    await expect(third).resolves.toBe('three');
    expect(order).toEqual(['start 0', 'end 0', 'start 1', 'end 1', 'start 2', 'end 2']);
  });

  it('does not send a measure without layout and logs the skip', async () => {
    await expect(invokeSerial('measure_tooltip', { measure: { width: 120, height: 0, generation: 4 } })).resolves.toBeNull();
    await flush();
    expect(bridge.commands('measure_tooltip')).toHaveLength(0);
    expect(logLines()).toEqual([
      { level: 'debug', message: 'skipped a tooltip measure without layout', fields: { surface: 'tooltip', generation: 4 }, pluginId: null },
    ]);
  });
});

describe('browser preview', () => {
  it('answers queued commands at once with nothing and loads the preview back end once', async () => {
    install(null);
    let loads = 0;
    configureWrappersForTests({
      now: () => clock,
      loadPreview: async () => {
        loads++;
        return fixtureBackend;
      },
    });
    await expect(invokeSerial('open_flyout', { tileId: 't', mode: 'pinned', trigger: { x: 0, y: 0, w: 1, h: 1 } })).resolves.toBeNull();
    const [themes, fonts] = await Promise.all([invokeCommand('list_themes'), invokeCommand('font_list', { limit: 1 })]);
    expect(themes.map((t) => t.name)).toContain('default');
    expect(fonts.map((f) => f.family)).toEqual(['system-ui']);
    expect(loads).toBe(1);
  });
});

describe('errorText', () => {
  const circular: Record<string, unknown> = {};
  circular.self = circular;
  const stackless = new Error('boom');
  stackless.stack = undefined;
  const unprintable = { toJSON: () => { throw new Error('no'); }, toString: () => { throw new Error('no'); } };
  it.each([
    ['a plain error without stack', stackless, 'Error: boom'],
    ['a string', 'the back end said no', 'the back end said no'],
    ['a number', 42, '42'],
    ['an object', { a: 1 }, '{"a":1}'],
    ['undefined', undefined, 'undefined'],
    ['a circular object', circular, '[object Object]'],
    ['an unprintable value', unprintable, '[unprintable thrown value]'],
  ])('%s', (_name, value, text) => {
    expect(errorText(value)).toBe(text);
  });
});

describe('listenGroup', () => {
  it('removes registrations that complete after the group was removed', async () => {
    const late = deferred<() => void>();
    let early = 0;
    let lateRemoved = 0;
    const remove = listenGroup([Promise.resolve(() => early++), late.promise]);
    await flush();
    remove();
    expect(early).toBe(1);
    late.resolve(() => lateRemoved++);
    await flush();
    expect(lateRemoved).toBe(1);
  });
});
