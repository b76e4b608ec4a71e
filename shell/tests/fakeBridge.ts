import type { BridgeEvent, NativeBridge } from '../src/ipc/bridge';

type Handler = (event: BridgeEvent) => void;
export type Answer = (args: Record<string, unknown>) => unknown;

/** A scripted host: answers commands from a table and lets a test deliver events. */
export class FakeBridge implements NativeBridge {
  calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  emitted: Array<{ event: string; payload: unknown; target?: string }> = [];
  answers: Record<string, Answer> = {};
  private handlers = new Map<string, Set<Handler>>();

  constructor(readonly label = 'bar') {}

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    const answer = this.answers[command];
    if (!answer) return null;
    return answer(args);
  }

  listen(event: string, handler: Handler): () => void {
    const set = this.handlers.get(event) ?? new Set();
    set.add(handler);
    this.handlers.set(event, set);
    return () => set.delete(handler);
  }

  emit(event: string, payload: unknown, target?: string): void {
    this.emitted.push({ event, payload, target });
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
