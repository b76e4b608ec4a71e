import { resetBridgeForTests, type BridgeEvent, type NativeBridge } from '../src/ipc/bridge';
import type { DragDropEvent } from '../src/ipc/payloads';

type Handler = (event: BridgeEvent<unknown>) => void;
export type Answer = (args: Record<string, unknown>) => unknown;

/** A scripted host: answers commands from a table and lets a test deliver events. */
export class FakeBridge implements NativeBridge {
  calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  emitted: Array<{ event: string; payload: unknown; target?: string }> = [];
  answers: Record<string, Answer> = {};
  private handlers = new Map<string, Set<Handler>>();
  unavailableFonts: readonly string[] = [];

  constructor(readonly label = 'bar') {}

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const answer = this.answers[command];
    if (!answer) return null;
    return answer(args);
  }

  targets: Array<{ event: string; target?: string }> = [];
  drop: ((e: DragDropEvent) => void) | null = null;

  // While set, registrations are in place at once but answered only when it settles.
  registrationsAnswered: Promise<void> | null = null;

  async listen(event: string, handler: Handler, target?: string): Promise<() => void> {
    const set = this.handlers.get(event) ?? new Set();
    set.add(handler);
    this.handlers.set(event, set);
    this.targets.push({ event, target });
    this.calls.push({ command: 'plugin:event|listen', args: { event } });
    if (this.registrationsAnswered) await this.registrationsAnswered;
    return () => set.delete(handler);
  }

  async emit(event: string, payload: unknown, target?: string): Promise<void> {
    this.emitted.push({ event, payload, target });
  }

  async onDragDrop(handler: (e: DragDropEvent) => void): Promise<() => void> {
    this.drop = handler;
    return () => {
      this.drop = null;
    };
  }

  convertFileSrc(path: string): string {
    return `asset://${path}`;
  }

  deliver(event: string, payload: unknown): void {
    for (const h of [...(this.handlers.get(event) ?? [])]) h({ event, payload });
  }

  commands(name?: string) {
    return this.calls.filter((c) => name === undefined || c.command === name);
  }
}

export function install(bridge: FakeBridge | null): void {
  resetBridgeForTests();
  if (bridge) window.__PLIVOR__ = bridge;
  else delete window.__PLIVOR__;
}

export const flush = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

export function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
