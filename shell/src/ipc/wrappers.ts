import { backend, handPreviewBackend } from './index';
import type { Backend } from './backend';
import type { ArgsOf, ArgsParam, CommandName, ResultOf } from './contract';
import type { JsonObject, ManagedPopup, PopupReportState, SurfaceMeasure } from './payloads';

export type LogLevel = 'error' | 'warn' | 'info' | 'debug';

const DEDUP_WINDOW_MS = 30_000;
const MEMO_SOFT_LIMIT = 512;

// Test seam: the wall clock.
let now: () => number = () => Date.now();

let loggingOn = true;
const memo = new Map<string, number>();
let serialTail: Promise<unknown> = Promise.resolve();

/** A test's stand-in for the preview: a back end, or one function answering every command. */
export type TestPreview = Pick<Backend, 'invoke'> | ((command: CommandName, args: Record<string, unknown> | undefined) => unknown);

export function configureWrappersForTests(options: { now?: () => number; loadPreview?: () => Promise<TestPreview> }): void {
  if (options.now) now = options.now;
  const load = options.loadPreview;
  if (load) {
    handPreviewBackend(async () => {
      const preview = await load();
      if (typeof preview !== 'function') return preview;
      return { invoke: async (command, args) => preview(command, args as Record<string, unknown>) as never };
    });
  }
  loggingOn = true;
  memo.clear();
  serialTail = Promise.resolve();
}

export function invokeCommand<K extends CommandName>(command: K, ...[args]: ArgsParam<K>): Promise<ResultOf<K>> {
  return backend().invoke(command, (args ?? {}) as ArgsOf<K>);
}

const MEASURE_WORDS: Partial<Record<SerialCommand, string>> = {
  measure_flyout: 'flyout',
  measure_context_menu: 'context menu',
  measure_tooltip: 'tooltip',
};

export type SerialCommand =
  | 'open_flyout'
  | 'move_flyout'
  | 'close_flyout'
  | 'pin_flyout'
  | 'measure_flyout'
  | 'set_overlay_pointer'
  | 'finalize_overlay_clear'
  | 'open_context_menu'
  | 'measure_context_menu'
  | 'close_context_menu'
  | 'open_tooltip'
  | 'measure_tooltip'
  | 'close_tooltip';

export const SERIAL_COMMANDS = new Set<SerialCommand>([
  'open_flyout',
  'move_flyout',
  'close_flyout',
  'pin_flyout',
  'measure_flyout',
  'set_overlay_pointer',
  'finalize_overlay_clear',
  'open_context_menu',
  'measure_context_menu',
  'close_context_menu',
  'open_tooltip',
  'measure_tooltip',
  'close_tooltip',
]);

export function hasLayout(measure: SurfaceMeasure | null | undefined): boolean {
  return !!measure && Number(measure.width) > 0 && Number(measure.height) > 0;
}

export function logSkippedMeasure(word: string, generation: unknown): void {
  uiLog('debug', `skipped a ${word} measure without layout`, {
    fields: { surface: word, generation: generation ?? null },
  });
}

/** Overlay-family commands reach the back end one at a time, in issue order. */
export function invokeSerial<K extends SerialCommand>(command: K, ...[args]: ArgsParam<K>): Promise<ResultOf<K> | null> {
  const word = MEASURE_WORDS[command];
  if (word) {
    const measure = args && 'measure' in args ? (args.measure as SurfaceMeasure) : null;
    if (!hasLayout(measure)) {
      logSkippedMeasure(word, measure?.generation);
      return Promise.resolve(null);
    }
  }
  const run = serialTail.then(() => backend().invoke(command, (args ?? {}) as ArgsOf<K>));
  // A failure must not break the chain for the calls behind it.
  serialTail = run.catch(() => undefined);
  return run;
}

export interface UiLogOptions {
  fields?: JsonObject;
  pluginId?: string;
  deduplicate?: boolean;
}

export function uiLog(level: LogLevel, message: string, options: UiLogOptions = {}): void {
  if (!loggingOn) return;
  if (options.deduplicate !== false) {
    const key = `${options.pluginId ?? ''}|${level}|${message}`;
    const t = now();
    const last = memo.get(key);
    if (last !== undefined && t - last < DEDUP_WINDOW_MS) return;
    memo.set(key, t);
    if (memo.size > MEMO_SOFT_LIMIT) {
      for (const [k, at] of memo) if (t - at >= DEDUP_WINDOW_MS) memo.delete(k);
    }
  }
  let call: Promise<unknown>;
  try {
    call = invokeCommand('ui_log', {
      level,
      message,
      fields: options.fields ?? null,
      pluginId: options.pluginId ?? null,
    });
  } catch {
    loggingOn = false;
    return;
  }
  // Reporting a failed log line would only log again.
  call.catch(() => {
    loggingOn = false;
  });
}

export function errorText(value: unknown): string {
  try {
    if (value instanceof Error) return value.stack || `${value.name}: ${value.message}`;
    if (typeof value === 'string') return value;
    let text: string | undefined;
    try {
      text = JSON.stringify(value);
    } catch {
      text = undefined;
    }
    return text === undefined ? String(value) : text;
  } catch {
    return '[unprintable thrown value]';
  }
}

export function errorMessage(value: unknown): string {
  if (value instanceof Error) return value.message;
  return errorText(value);
}

export function reportFailure(value: unknown): void {
  try {
    // The console report raises the window's error event, which the global handler logs.
    if (typeof window !== 'undefined' && typeof window.reportError === 'function') {
      window.reportError(value);
    } else {
      console.error(value);
    }
  } catch {
    // a reporter that throws must not hide the log line
  }
  uiLog('error', errorText(value));
}

/** The popups the desktop services keep for the notifications window. */
export async function getManagedPopups(): Promise<ManagedPopup[]> {
  return (await invokeCommand('get_managed_popups')) ?? [];
}

/** Tells the desktop services what the notifications window did with one managed popup. */
export async function reportPopupEvent(instanceId: number, state: PopupReportState): Promise<void> {
  await invokeCommand('popup_event_report', { instanceId, state });
}
