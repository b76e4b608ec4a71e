let installed = false;

/** Delegated listeners of the UI kit; one set per document. */
export function installKitBehaviours(): void {
  if (installed) return;
  installed = true;
  document.addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target.closest('[data-pv-copy]') : null;
    if (!target) return;
    const text = target.getAttribute('data-pv-copy') ?? '';
    navigator.clipboard?.writeText(text).catch(() => undefined);
  });
}
