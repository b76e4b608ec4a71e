// Whoever answers the front end's commands: the desktop host, or the browser preview.
import type { ArgsOf, CommandName, NativeBridge, ResultOf } from './contract';

export interface Backend {
  invoke<K extends CommandName>(command: K, args: ArgsOf<K>): Promise<ResultOf<K>>;
}

export function nativeBackend(bridge: NativeBridge): Backend {
  return {
    // The host answers by the contract; its answer is taken as the command's result type.
    invoke: async <K extends CommandName>(command: K, args: ArgsOf<K>) =>
      (await bridge.invoke(command, args)) as ResultOf<K>,
  };
}
