// A set of DOM listeners added together and removed by one call.
export type DomBinding = [target: EventTarget, type: string, handler: (event: never) => void, options?: AddEventListenerOptions | boolean];

export function bindListeners(bindings: readonly DomBinding[]): () => void {
  for (const [target, type, handler, options] of bindings) target.addEventListener(type, handler as EventListener, options);
  return () => {
    for (const [target, type, handler, options] of bindings) target.removeEventListener(type, handler as EventListener, options);
  };
}
