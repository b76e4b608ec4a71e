// Answers commands from sample data when the page runs in a plain browser, one file per store
// domain. Effects that the desktop windows would learn from events are written into the store
// and the token applier.
import type { Backend } from '../ipc/backend';
import type { ArgsOf, CommandName, ResultOf } from '../ipc/contract';
import { catalogHandlers } from './catalog';
import { configHandlers } from './config';
import { flyoutHandlers } from './flyout';
import type { Handlers } from './handlers';
import { pluginHandlers } from './plugins';
import { popupHandlers } from './popups';
import { runtimeHandlers } from './runtime';
import { shortcutHandlers } from './shortcuts';
import { themeHandlers } from './themes';
import { type Args, fail, q } from './values';
import { windowHandlers } from './window';

const HANDLERS: Handlers = {
  ...configHandlers,
  ...themeHandlers,
  ...shortcutHandlers,
  ...pluginHandlers,
  ...catalogHandlers,
  ...runtimeHandlers,
  ...windowHandlers,
  ...flyoutHandlers,
  ...popupHandlers,
};

/** Any command by name, as a page could send it; an unknown one fails like the host's. */
export function fixtureCall(command: string, args?: Args | null): unknown {
  const handler = (HANDLERS as Record<string, ((a: Args) => unknown) | undefined>)[command];
  if (!handler) fail(`no browser-dev fixture for command ${q(command)}`);
  return handler!(args ?? {});
}

/** The preview's answers behind the wrappers, typed by the contract. */
export const fixtureBackend: Pick<Backend, 'invoke'> = {
  invoke: async <K extends CommandName>(command: K, args: ArgsOf<K>) =>
    fixtureCall(command, args as Args) as ResultOf<K>,
};
