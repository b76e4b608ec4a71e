// The one place that chooses the back end: the host when its bridge is present, else the
// browser preview, whose module the boot hands over (the wrappers never import it).
import { nativeBackend, type Backend } from './backend';
import { nativeBridge } from './bridge';
import type { ArgsOf, CommandName } from './contract';

let loadPreview: (() => Promise<Backend>) | null = null;
let preview: Promise<Backend> | null = null;

/** The boot of the browser preview hands over the loader of the preview back end. */
export function handPreviewBackend(load: () => Promise<Backend>): void {
  loadPreview = load;
  preview = null;
}

function previewBackend(): Promise<Backend> {
  // A second call while the module loads waits for the same load.
  preview ??= loadPreview ? loadPreview() : Promise.reject(new Error('no browser preview back end was handed over'));
  return preview;
}

const previewProxy: Backend = {
  invoke: async <K extends CommandName>(command: K, args: ArgsOf<K>) => (await previewBackend()).invoke(command, args),
};

export function backend(): Backend {
  const bridge = nativeBridge();
  return bridge ? nativeBackend(bridge) : previewProxy;
}
