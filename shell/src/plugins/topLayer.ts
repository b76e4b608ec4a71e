// A bar tile draws inside its own box. CSS containment keeps fixed and absolute content there,
// but the top layer (open popovers, modal dialogs) paints above everything in the window, so in a
// tile those are closed as soon as they open: the bar window has no room for them anyway.

function isModalDialog(el: Element): el is HTMLDialogElement {
  if (el.localName !== 'dialog') return false;
  try {
    return el.matches(':modal');
  } catch {
    return false;
  }
}

/** Closes popovers and modal dialogs that open inside `root`; returns the stop. */
export function keepOutOfTopLayer(root: ShadowRoot | HTMLElement): () => void {
  const onToggle = (e: Event) => {
    const target = e.target;
    if (!(target instanceof HTMLElement) || (e as ToggleEvent).newState !== 'open') return;
    if (target.hasAttribute('popover')) {
      try {
        target.hidePopover();
      } catch {
        // already closed
      }
    }
    if (isModalDialog(target)) target.close();
  };
  // Cancelled before it shows where the engine allows that; closed right after it opened elsewhere.
  const onBeforeToggle = (e: Event) => {
    if ((e as ToggleEvent).newState === 'open' && e.cancelable) e.preventDefault();
  };
  root.addEventListener('beforetoggle', onBeforeToggle, true);
  root.addEventListener('toggle', onToggle, true);
  const observer = new MutationObserver((records) => {
    for (const r of records) {
      if (r.target instanceof Element && isModalDialog(r.target)) (r.target as HTMLDialogElement).close();
    }
  });
  observer.observe(root, { subtree: true, attributes: true, attributeFilter: ['open'] });
  return () => {
    root.removeEventListener('beforetoggle', onBeforeToggle, true);
    root.removeEventListener('toggle', onToggle, true);
    observer.disconnect();
  };
}
