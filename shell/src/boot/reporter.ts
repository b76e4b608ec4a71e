// One report of the bar page to the back end, kept up to date: computed when the page changes,
// sent only when its text differs from the last one sent, sent again 1 s after a failure.
import { reportFailure } from '../ipc/wrappers';
import { shellStore } from '../store';

const RETRY_MS = 1000;

export interface PageReporter {
  stop(): void;
  /** Sends the next report even when nothing differs. */
  resend(): void;
  /** Sends a changed report now; resolves once the back end has answered the last one sent. */
  flush(): Promise<void>;
  suspend(): void;
  resume(): void;
}

export function startPageReporter<T>(options: {
  compute(): T | null;
  send(value: T): Promise<unknown>;
  /** Elements whose size changes count as a change. */
  watched: string;
}): PageReporter {
  let last: string | null = null;
  let retry: ReturnType<typeof setTimeout> | null = null;
  let queued = false;
  let paused = false;
  let inFlight: Promise<unknown> = Promise.resolve();
  const send = () => {
    queued = false;
    if (paused || typeof document === 'undefined') return;  // the page is gone
    const value = options.compute();
    if (value === null) return;
    const text = JSON.stringify(value);
    if (text === last) return;
    last = text;
    const sent = options.send(value);
    inFlight = sent.catch(() => {});
    sent.catch((e) => {
      last = null;
      reportFailure(e);
      if (retry === null)
        retry = setTimeout(() => {
          retry = null;
          send();
        }, RETRY_MS);
    });
  };
  const schedule = () => {
    if (queued) return;
    queued = true;
    // Once per microtask, not per animation frame: a frame request keeps the display link
    // running for many frames after each change.
    queueMicrotask(send);
  };
  const resize = typeof ResizeObserver === 'function' ? new ResizeObserver(schedule) : null;
  // Only elements that became watched are observed anew (a fresh observe reports a size at once,
  // which would cost a second compute on every mutation); those no longer watched are let go.
  const observed = new Set<Element>();
  const observeWatched = () => {
    if (!resize) return;
    const now = new Set<Element>([document.documentElement, ...Array.from(document.querySelectorAll(options.watched))]);
    for (const el of observed) if (!now.has(el)) resize.unobserve(el);
    for (const el of now) if (!observed.has(el)) resize.observe(el);
    observed.clear();
    for (const el of now) observed.add(el);
  };
  observeWatched();
  const mutations = new MutationObserver(() => {
    observeWatched();
    schedule();
  });
  mutations.observe(document.documentElement, { subtree: true, childList: true, attributes: true });
  const unsubscribe = shellStore.subscribe(schedule);
  window.addEventListener('resize', schedule);
  send();
  return {
    stop() {
      resize?.disconnect();
      observed.clear();
      mutations.disconnect();
      unsubscribe();
      window.removeEventListener('resize', schedule);
      if (retry !== null) clearTimeout(retry);
    },
    resend() {
      last = null;
      schedule();
    },
    flush() {
      send();
      return inFlight.then(() => {});
    },
    suspend() {
      paused = true;
    },
    resume() {
      paused = false;
      last = null;
      schedule();
    },
  };
}
