import grant from '../../app/context/grant.cpp?raw';
import commandTable from '../../app/commands/command_table.cpp?raw';
import configListener from '../../app/commands/config_listener.cpp?raw';
import autostart from '../../app/platform/autostart.hpp?raw';
import contractSource from '../src/ipc/contract.ts?raw';
import { describe, expect, it } from 'vitest';
import { commandArgs, commandNames, hostOperationNames } from '../src/ipc/contract';
import { storeEventReducers } from '../src/store/events';
import { initialShellState } from '../src/store';

// The host's grant table is the other side's list of names.
const table = (name: string) => {
  const body = grant.slice(grant.indexOf(`${name}[] = {`), grant.indexOf('};', grant.indexOf(`${name}[] = {`)));
  return [...body.matchAll(/\{"([^"]+)",/g)].map((m) => m[1]);
};

describe('the contract and the host agree', () => {
  it('every command of the contract is one the host grants to some window', () => {
    const granted = new Set(table('app_table'));
    expect(granted.size).toBe(80);
    expect(commandNames.filter((c) => !granted.has(c))).toEqual([]);
  });

  it('the host operations are exactly the host table', () => {
    expect([...hostOperationNames].sort()).toEqual(table('host_table').sort());
  });
});

// The host's command table is the other side's list of argument keys: one `row(...)` a command,
// its arguments as `str("key")`, `int_opt("key")` and the like, `_opt` marking an optional one.
const hostArgs = new Map(
  [...commandTable.matchAll(/\brow\("([^"]+)",[^;]*?\)(?:,\n|\}\};)/g)].map((m) => [
    m[1],
    [...m[0].matchAll(/\b(\w+)\("([^"]+)"\)/g)].map(([, kind, key]) => ({ key, optional: kind.endsWith('_opt') })),
  ]),
);

describe('the contract and the host table agree on arguments', () => {
  it('reads the whole table', () => {
    expect(hostArgs.size).toBe(80);
    expect(hostArgs.get('show_notice')).toEqual([{ key: 'key', optional: false }, { key: 'ttlMs', optional: true }]);
    // A row over two lines.
    expect(hostArgs.get('plugin_action')?.map((a) => a.key)).toEqual(['pluginId', 'tileId', 'action', 'value', 'popupInstanceId']);
    expect(hostArgs.get('get_plugins')).toEqual([]);
  });

  it('the host decodes every key the front end sends, requires none it leaves out, and an optional one stays optional', () => {
    const problems: string[] = [];
    for (const command of commandNames) {
      const host = hostArgs.get(command) ?? [];
      const sent = (commandArgs[command] as readonly string[]).map((k) => ({ key: k.replace(/\?$/, ''), optional: k.endsWith('?') }));
      for (const arg of sent) {
        const decoded = host.find((h) => h.key === arg.key);
        if (!decoded) problems.push(`${command}: the host does not read "${arg.key}"`);
        else if (arg.optional && !decoded.optional) problems.push(`${command}: "${arg.key}" may be left out but the host requires it`);
      }
      for (const h of host) {
        if (!h.optional && !sent.some((a) => a.key === h.key)) problems.push(`${command}: the host requires "${h.key}", which is never sent`);
      }
    }
    expect(problems).toEqual([]);
  });
});

describe('back-end events as pure reducers', () => {
  const base = () => ({ ...initialShellState(), openFlyout: 'plugin:a:b', flyoutMode: 'peek' as const });
  it.each([
    ['layout-changed closes the flyout and the secondary row', 'layout-changed' as const,
      { layout: { ...initialShellState().layout, position: 'top' } },
      { openFlyout: null, flyoutMode: null, triggerRect: null, overlayOpen: false }],
    ['effects-changed without hover peek closes a peek', 'effects-changed' as const,
      { effects: { ...initialShellState().effects, hoverPeek: { enabled: false, delayMs: 400 } } },
      { openFlyout: null, flyoutMode: null }],
    ['popups-changed switched off empties the queue', 'popups-changed' as const,
      { popups: { enabled: false, position: 'top-left' } }, { popupQueue: { visible: [], queued: [] } }],
    ['plugin-status keeps the other plugins', 'plugin-status' as const,
      { pluginId: 'b', status: 'failed' as const, error: 'boom' },
      { pluginStatus: { a: { status: 'running', error: null }, b: { status: 'failed', error: 'boom' } } }],
  ])('%s', (_name, event, payload, expected) => {
    const state = { ...base(), pluginStatus: { a: { status: 'running', error: null } } };
    const reduce = storeEventReducers[event] as (s: typeof state, p: unknown) => object;
    const before = structuredClone(state);
    expect(reduce(state, payload)).toMatchObject(expected);
    expect(state).toEqual(before);
  });
});

// The events the back end sends after a configuration change (and the autostart record's) are
// the contract's: a name sent but not declared would reach no typed listener.
describe('the contract declares every configuration event the host sends', () => {
  const declared = new Set([...contractSource.matchAll(/^\s+'([a-z-]+)':/gm)].map((m) => m[1]));
  it.each([
    ...[...configListener.matchAll(/\b(?:send\(services, |emit\()"([a-z-]+)"/g)].map((m) => m[1]),
    ...[...autostart.matchAll(/changed_event = "([a-z-]+)"/g)].map((m) => m[1]),
  ])('%s', (event) => {
    expect(declared.has(event)).toBe(true);
  });
  it('finds them all', () => {
    expect(configListener.match(/send\(services, "/g)?.length).toBe(12);
  });
});
