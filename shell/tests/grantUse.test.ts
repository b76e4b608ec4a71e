// Every command a window's code can call is one the host grants to that window: the host's
// grant table (its source) against the commands the front end's real sources call per role.
import grant from '../../app/context/grant.cpp?raw';
import { beforeAll, describe, expect, it } from 'vitest';
import { analyseCommandUse, programOf, type CommandUse, type Role } from './commandUse';

const ROLES: Role[] = ['bar', 'overlay', 'settings', 'notifications'];
const LETTERS: Record<string, Role[]> = { B: ['bar'], N: ['notifications'], O: ['overlay'], S: ['settings'], ALL: ROLES };

// The host's table: `{"name", B | O},` rows, windows named by the letters it defines.
function grantedWindows(which = 'app_table'): Map<string, Set<Role>> {
  const start = grant.indexOf(`${which}[] = {`);
  const body = grant.slice(start, grant.indexOf('};', start));
  const table = new Map<string, Set<Role>>();
  for (const [, name, mask] of body.matchAll(/\{"([^"]+)",\s*([A-Z |]+)\}/g)) {
    table.set(name, new Set(mask.split('|').flatMap((m) => LETTERS[m.trim()] ?? [])));
  }
  return table;
}

const sources = import.meta.glob(['../src/**/*.ts', '../src/**/*.tsx'], { query: '?raw', import: 'default', eager: true }) as Record<
  string,
  string
>;
const shellSources = Object.fromEntries(Object.entries(sources).map(([k, v]) => [k.replace(/^\.\.\//, ''), v]));

describe('the commands each window calls and the grant', () => {
  let use: CommandUse;
  // The settings window's own page (settings.html), walked from its entry.
  let settingsPage: CommandUse;
  const granted = grantedWindows();
  // The host's own operations (window drags and sizes) have their grant in the host table.
  const hostGranted = grantedWindows('host_table');
  beforeAll(() => {
    use = analyseCommandUse(programOf(shellSources), ROLES);
    settingsPage = analyseCommandUse(programOf(shellSources, 'src/settingsMain.tsx'), ['settings']);
  }, 120_000);

  it('reads the whole grant table', () => {
    expect(granted.size).toBe(80);
    expect([...granted.get('close_surface')!].sort()).toEqual(['notifications', 'settings']);
  });

  it('finds what every window calls while it boots, and what only one window calls', () => {
    for (const role of ROLES) {
      for (const command of ['get_surface_context', 'get_ui_state', 'get_plugins', 'get_runtime_status', 'surface_ready', 'ui_log']) {
        expect(use.byRole[role].has(command), `${role} ${command}`).toBe(true);
      }
    }
    const only: Array<[Role, string]> = [
      ['bar', 'set_bar_geometry'],
      ['bar', 'toggle_settings'],
      ['overlay', 'measure_flyout'],
      ['settings', 'list_themes'],
      ['settings', 'close_surface'],
    ];
    for (const [role, command] of only) {
      expect(
        ROLES.filter((r) => use.byRole[r].has(command)),
        command,
      ).toEqual([role]);
    }
    // The bar reports where it takes clicks; the overlay and the notifications window report the parts they draw.
    expect(ROLES.filter((r) => use.byRole[r].has('set_input_shape'))).toEqual(['bar', 'overlay', 'notifications']);
  });

  it('every command a window can call is granted to that window', () => {
    const refused: string[] = [];
    const pages: Array<[CommandUse, readonly Role[]]> = [
      [use, ROLES],
      [settingsPage, ['settings']],
    ];
    for (const [found, roles] of pages) {
      for (const role of roles) {
        for (const [command, site] of found.byRole[role]) {
          if (!(granted.get(command) ?? hostGranted.get(command))?.has(role)) refused.push(`${role} calls ${command} at ${site}`);
        }
      }
    }
    expect(refused).toEqual([]);
  });

  it("the settings window's own page calls what the settings window calls from index.html, and boots alike", () => {
    const own = settingsPage.byRole.settings;
    expect([...own.keys()].filter((command) => !use.byRole.settings.has(command))).toEqual([]);
    for (const command of ['get_surface_context', 'get_ui_state', 'get_plugins', 'get_runtime_status', 'store_overview', 'surface_ready', 'list_themes', 'close_surface', 'update_config'])
      expect(own.has(command), command).toBe(true);
    // Nothing of the other windows' boot: the bar's geometry and clicks, the overlay's flyouts.
    for (const command of ['set_bar_geometry', 'set_input_shape', 'toggle_settings', 'measure_flyout', 'focus_bar'])
      expect(own.has(command), command).toBe(false);
    expect(settingsPage.unresolved).toEqual([]);
  });

  it('names the command of every call it follows, and every call is reached by some window', () => {
    expect(use.unresolved).toEqual([]);
    expect(use.unreached).toEqual([]);
  });
});
