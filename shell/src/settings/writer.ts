// The settings window's one configuration writer: immediate, debounced per path, sequential
// lists, and a flush for operations that must see every pending edit.
import { invokeCommand, reportFailure } from '../ipc/wrappers';

export const DEBOUNCE_MS = 300;

const pending = new Map<string, { value: unknown; timer: ReturnType<typeof setTimeout> }>();
const inFlight = new Set<Promise<unknown>>();

function write(path: string, value: unknown): Promise<unknown> {
  const call = invokeCommand('update_config', { path, value });
  inFlight.add(call);
  const settle = () => inFlight.delete(call);
  call.then(settle, settle);
  return call;
}

function cancel(path: string): void {
  const entry = pending.get(path);
  if (entry === undefined) return;
  clearTimeout(entry.timer);
  pending.delete(path);
}

export function writeConfigNow(path: string, value: unknown): void {
  cancel(path);
  write(path, value).catch(reportFailure);
}

export function writeConfigDebounced(path: string, value: unknown): void {
  cancel(path);
  const timer = setTimeout(() => {
    pending.delete(path);
    writeConfigNow(path, value);
  }, DEBOUNCE_MS);
  pending.set(path, { value, timer });
}

export type ConfigEntry = readonly [path: string, value: unknown];

export async function writeConfigList(entries: readonly ConfigEntry[]): Promise<void> {
  for (const [path, value] of entries) {
    cancel(path);
    await write(path, value);
  }
}

export async function flushConfigWrites(): Promise<void> {
  const taken: ConfigEntry[] = [...pending].map(([path, { value }]) => [path, value]);
  for (const [path] of taken) cancel(path);
  // A failed write in flight fails the flush, and what it took stays unwritten.
  await Promise.all([...inFlight]);
  await writeConfigList(taken);
}

export function resetWriterForTests(): void {
  for (const { timer } of pending.values()) clearTimeout(timer);
  pending.clear();
  inFlight.clear();
}
