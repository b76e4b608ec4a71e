// The desktop host injects this object into the top frame of each window. Everything the front
// end needs of the host goes through it; see shell/README.md for the contract.
export type Unlisten = () => void;

export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export interface NativeBridge {
  /** Resolves with the command's JSON result, rejects with the error text. */
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  /** `target` limits delivery to events addressed to that window label. */
  listen(
    event: string,
    handler: (event: BridgeEvent) => void,
    target?: string,
  ): Unlisten | Promise<Unlisten>;
  /** Without `target` the event goes to every window. */
  emit(event: string, payload: unknown, target?: string): void | Promise<void>;
  readonly label: string;
  convertFileSrc(path: string): string;
  /** Drag-and-drop of files onto this web view; optional on hosts without it. */
  onDragDrop?(handler: (event: DragDropEvent) => void): Unlisten | Promise<Unlisten>;
}

export interface DragDropEvent {
  type: 'enter' | 'over' | 'drop' | 'leave' | string;
  /** Physical pixels. */
  position?: { x: number; y: number };
  paths?: string[];
}

declare global {
  interface Window {
    __PLIVOR__?: NativeBridge;
  }
}

export function nativeBridge(): NativeBridge | null {
  return typeof window !== 'undefined' && window.__PLIVOR__ ? window.__PLIVOR__ : null;
}

export function isDesktop(): boolean {
  return nativeBridge() !== null;
}
