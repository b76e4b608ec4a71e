// The page's setImmediate, run as the page runs it: a classic script before any module, in a
// window of its own. React's scheduler takes it in place of a message channel.
import source from '../public/immediate.js?raw';
import html from '../index.html?raw';
// @ts-expect-error the DOM library the tests run in ships no type declarations
import { JSDOM } from 'jsdom';
import { describe, expect, it } from 'vitest';

/* eslint-disable @typescript-eslint/no-explicit-any */
function page(setup = '') {
  const dom = new JSDOM('<!doctype html><p>page</p>', { url: 'plivor://localhost/index.html', runScripts: 'outside-only' });
  const win = dom.window as any;
  if (setup) win.eval(setup);
  win.eval(source);
  return win;
}

const settle = (win: any) => new Promise<void>((resolve) => win.setTimeout(resolve, 20));

describe('setImmediate of the page', () => {
  it('runs each callback once, later, in the order given and with its arguments', async () => {
    const win = page();
    const ran: string[] = [];
    win.setImmediate((a: string, b: string) => ran.push(`first ${a} ${b}`), 'x', 'y');
    win.setImmediate(() => ran.push('second'));
    expect(ran).toEqual([]);
    await settle(win);
    expect(ran).toEqual(['first x y', 'second']);
    await settle(win);
    expect(ran).toHaveLength(2);
  });

  it('keeps its own messages from the page and leaves the page its other messages', async () => {
    const win = page();
    const seen: unknown[] = [];
    win.addEventListener('message', (e: MessageEvent) => seen.push(e.data));
    const ran: string[] = [];
    win.setImmediate(() => ran.push('queued'));
    await settle(win);
    win.postMessage('plivor-immediate:guess', '*');
    await settle(win);
    expect(ran).toEqual(['queued']);
    expect(seen).toEqual(['plivor-immediate:guess']);
    expect(() => win.setImmediate('text')).toThrow(/needs a function/);
  });

  it('leaves a setImmediate the window already has', () => {
    const win = page('window.setImmediate = function own() {};');
    expect(win.setImmediate.name).toBe('own');
  });

  it('runs before the page modules', () => {
    const classic = html.indexOf('<script src="/immediate.js"></script>');
    expect(classic).toBeGreaterThan(-1);
    expect(classic).toBeLessThan(html.indexOf('type="module"'));
  });
});
