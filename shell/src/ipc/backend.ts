// Whoever answers the front end's commands and carries its events: the desktop host, or the
// browser preview.
import type { ArgsOf, BridgeEvent, CommandName, NativeBridge, ResultOf, Unlisten } from './contract';
import type { DragDropEvent } from './payloads';

export interface Backend {
  /** The window's label; none in the browser preview, which plays every window at once. */
  readonly label: string | null;
  invoke<K extends CommandName>(command: K, args: ArgsOf<K>): Promise<ResultOf<K>>;
  listen(event: string, handler: (event: BridgeEvent<unknown>) => void, target?: string): Promise<Unlisten>;
  emit(event: string, payload: unknown, target?: string): Promise<unknown>;
  onDragDrop(handler: (event: DragDropEvent) => void): Promise<Unlisten>;
  /** The URL under which the page may load a file of the asset scope; none where no file is served. */
  fileUrl(path: string): string | null;
}

export function nativeBackend(bridge: NativeBridge): Backend {
  return {
    label: bridge.label,
    // The host answers by the contract; its answer is taken as the command's result type.
    invoke: async <K extends CommandName>(command: K, args: ArgsOf<K>) =>
      (await bridge.invoke(command, args)) as ResultOf<K>,
    listen: (event, handler, target) => bridge.listen(event, handler, target),
    emit: (event, payload, target) => bridge.emit(event, payload, target),
    onDragDrop: (handler) => bridge.onDragDrop(handler),
    fileUrl: (path) => bridge.convertFileSrc(path),
  };
}
