import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureWrappersForTests } from '../../src/ipc/wrappers';
import { setLocaleCatalog } from '../../src/locale/locale';
import german from '../../../resources/locales/de.json';
import '../../src/plugins/kitCopy';
import {
  KIT_EVENT_TYPES, bindKitEvents, kitInteractiveSelector, kitRegistry, kitText, moveFocus, nextKitId, nextSelectIds, onKitEvent,
  parseNumberAttribute,
} from '../../src/plugins/kit';
import { FakeBridge, flush, install } from '../fakeBridge';

describe('registry', () => {
  it('binds the event types in their fixed order with the copy slot filled first', () => {
    expect(KIT_EVENT_TYPES).toEqual(['click', 'input', 'keydown', 'pointerover', 'contextmenu', 'close', 'change', 'focusout', 'focusin', 'paste', 'mousedown', 'scroll']);
    const click = kitRegistry().filter((e) => e.type === 'click');
    expect(click).toHaveLength(22);
    expect(click[0]).toMatchObject({ name: 'copy', selector: '[data-pv-copy], [data-pv-copy-text]' });
    expect(click.slice(1).every((e) => e.handler === null)).toBe(true);
    expect(kitInteractiveSelector.split(', ')).toHaveLength(23);
  });

  it('runs each handler once per event, through the document and a plugin root alike', () => {
    const seen: string[] = [];
    onKitEvent('change', '[data-probe]', (el) => seen.push(el.id));
    onKitEvent('click', '*', () => seen.push('outside'));
    const host = document.createElement('div');
    document.body.append(host);
    const shadow = host.attachShadow({ mode: 'open' });
    shadow.innerHTML = '<div data-probe id="box"><input id="field"></div><div data-pv-suppress-click><b id="quiet">q</b></div>';
    const offDoc = bindKitEvents(document);
    const offRoot = bindKitEvents(shadow);
    const field = shadow.getElementById('field')!;
    field.dispatchEvent(new Event('change', { bubbles: true }));
    field.dispatchEvent(new MouseEvent('click', { bubbles: true, composed: true }));
    shadow.getElementById('quiet')!.dispatchEvent(new MouseEvent('click', { bubbles: true, composed: true }));
    expect(seen).toEqual(['box', 'outside']);
    offDoc();
    offRoot();
    host.remove();
  });
});

describe('utilities', () => {
  it('moves focus with wrap-around', () => {
    const items = [0, 1, 2].map(() => document.body.appendChild(Object.assign(document.createElement('button'))));
    expect(moveFocus([], null, 1)).toBe(false);
    moveFocus(items, null, 1);
    expect(document.activeElement).toBe(items[0]);
    moveFocus(items, null, -1);
    expect(document.activeElement).toBe(items[2]);
    moveFocus(items, items[2], 1);
    expect(document.activeElement).toBe(items[0]);
    for (const b of items) b.remove();
  });

  it.each([[null, 5, 5], ['  ', 5, 5], ['x', 5, 5], ['Infinity', 5, 5], ['2.5', 5, 2.5], ['-3', 0, -3]] as const)(
    'parseNumberAttribute(%s, %s) = %s',
    (value, fallback, expected) => expect(parseNumberAttribute(value, fallback)).toBe(expected),
  );

  it('fills the first placeholder and speaks German when the catalog is German', () => {
    expect(kitText('kit.filterCount', { shown: 2, total: 9 })).toBe('2 of 9 rows');
    setLocaleCatalog(german as Record<string, string>);
    try {
      expect(kitText('kit.remove', { value: 'Rot' })).toBe('Rot entfernen');
    } finally {
      setLocaleCatalog({});
    }
  });

  it('never reuses a generated id and skips tooltip ids taken in the root', () => {
    const first = nextSelectIds();
    const second = nextSelectIds();
    expect(first.trigger).toMatch(/^pv-select-trigger-\d+$/);
    expect(first.list.replace('list', 'trigger')).toBe(first.trigger);
    expect(second.trigger).not.toBe(first.trigger);
    expect(second.option(3)).toBe(`${second.list.replace('list', 'option')}-3`);
    const root = document.createElement('div');
    const taken = nextKitId('tooltip');
    const n = Number(taken.split('-').at(-1)) + 1;
    root.innerHTML = `<span id="pv-tooltip-description-${n}"></span>`;
    expect(nextKitId('tooltip', root)).toBe(`pv-tooltip-description-${n + 1}`);
  });
});

describe('copy', () => {
  let bridge: FakeBridge;
  let off: () => void;
  beforeEach(() => {
    bridge = new FakeBridge();
    install(bridge);
    configureWrappersForTests({});
    off = bindKitEvents(document);
  });
  afterEach(() => {
    off();
    install(null);
  });

  it('copies from its own root and warns about a selector that matches nothing', async () => {
    const writeText = vi.fn(async () => undefined);
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    const hosts = ['one', 'two'].map((text) => {
      const host = document.body.appendChild(document.createElement('div'));
      host.attachShadow({ mode: 'open' }).innerHTML = `<input id="a" value="${text}"><button data-pv-copy="#a">c</button><button data-pv-copy="#none">n</button>`;
      return host;
    });
    hosts[1].shadowRoot!.querySelector('button')!.dispatchEvent(new MouseEvent('click', { bubbles: true, composed: true }));
    hosts[1].shadowRoot!.querySelectorAll('button')[1].dispatchEvent(new MouseEvent('click', { bubbles: true, composed: true }));
    await flush();
    expect(writeText).toHaveBeenCalledWith('two');
    expect(hosts[1].shadowRoot!.querySelector('button')!.classList.contains('is-copied')).toBe(true);
    expect(bridge.commands('ui_log').map((c) => (c.args as { message: string }).message)).toContain('data-pv-copy selector matches nothing in this tile');
    for (const h of hosts) h.remove();
  });
});
