// Texts of the settings pages that must say what happens: the agent switch that a restart applies
// and a theme's store questions, which speak of no code.
import { describe, expect, it } from 'vitest';
import { act } from 'react';
import { checkFailureText, SystemPage } from '../src/settings/pages/SystemPages';
import { confirmQuestion } from '../src/settings/storeModels';
import { initialShellState, shellStore } from '../src/store';
import { configureWrappersForTests } from '../src/ipc/wrappers';
import { resetWriterForTests } from '../src/settings/writer';
import type { StoreEntry } from '../src/ipc/payloads';
import { mountPerTest } from './reactRoot';
import { FakeBridge, flush, install } from './fakeBridge';

let bridge: FakeBridge;
const view = mountPerTest({
  setUp() {
    shellStore.setState(initialShellState());
    bridge = new FakeBridge('settings');
    install(bridge);
    configureWrappersForTests({});
    resetWriterForTests();
  },
  tearDown() {
    install(null);
  },
});

async function advanced(mcp: { enabled: boolean; serving: boolean }) {
  bridge.answers = {
    get_system_settings: () => ({ languages: ['en'], updateChannel: 'app', mcp: { ...mcp, port: 7627 }, rendering: null }),
    get_runtime_status: () => null,
  };
  await act(async () => view.root.render(<SystemPage page="advanced" />));
  for (let i = 0; i < 4; i++) await act(flush);
  return view.container.textContent ?? '';
}

describe('the agent access switch', () => {
  it.each([
    [{ enabled: false, serving: true }, 'the MCP server keeps answering until then', 'is switched off'],
    [{ enabled: true, serving: false }, 'starts with the next start', 'keeps answering'],
    [{ enabled: false, serving: false }, 'The MCP server is switched off.', 'Restart plivor'],
    [{ enabled: true, serving: true }, null, 'Restart plivor'],
  ])('with %o says %s', async (mcp, says, never) => {
    const text = await advanced(mcp);
    if (says) expect(text).toContain(says);
    expect(text).not.toContain(never);
    // The restart sentence is said once, above the Port row, which keeps its own description.
    expect(text.split('Restart plivor').length - 1).toBeLessThanOrEqual(1);
    if (!(mcp.enabled === false && mcp.serving === false)) expect(text).toContain('Loopback port of the MCP server.');
  });
});

describe("a store entry's question", () => {
  const entry = { id: 'mint', name: 'Mint', version: '1.0.0', repo: { nameWithOwner: 'a/b' }, installed: { version: '0.9.0' }, update: { toVersion: '1.0.0' } } as unknown as StoreEntry;
  it.each(['install', 'update'] as const)('to %s a theme speaks of no code, a plugin of its permissions', (action) => {
    expect(confirmQuestion(entry, action, 'theme')).not.toMatch(/code runs|runs with|permissions/);
    expect(confirmQuestion(entry, action, 'theme')).toContain('theme Mint');
    expect(confirmQuestion(entry, action, 'plugin')).toContain('permissions');
  });
});

describe('a failed update check', () => {
  it.each([
    ['cannot fetch the release feed https://u/latest.json: Could not connect to server', 'no connection'],
    ['Release feed request failed with status: 503 Service Unavailable', 'no connection'],
    ['the release 9.0.0 offers no package for Linux (linux-x86_64)', 'Could not check for updates: the release 9.0.0 offers no package for Linux (linux-x86_64).'],
  ])('%s is said as %s', (message, says) => {
    expect(checkFailureText(message)).toContain(says);
  });
});
