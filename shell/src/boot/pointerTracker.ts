type Position = [number, number] | null;
type Listener = (position: Position) => void;

const listeners = new Set<Listener>();
let inside = false;

const finitePair = (p: Position): p is [number, number] =>
  p !== null && Number.isFinite(p[0]) && Number.isFinite(p[1]);

/** Where the pointer is over the bar, as the host samples it. */
export const pointerTracker = {
  feed(position: Position): void {
    inside = finitePair(position);
    this.notify(position);
  },
  notify(position: Position): void {
    const root = document.documentElement;
    if (finitePair(position)) root.removeAttribute('data-pv-pointer-outside');
    else root.setAttribute('data-pv-pointer-outside', '');
    for (const l of [...listeners]) l(finitePair(position) ? position : null);
  },
  subscribe(listener: Listener): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
  get inside(): boolean {
    return inside;
  },
};
