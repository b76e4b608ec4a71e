// The one place that chooses the back end: the host when its bridge is present, else the
// browser preview, whose command module the boot hands over (the wrappers never import it).
import { nativeBackend, type Backend } from './backend';
import { nativeBridge } from './bridge';
import type { ArgsOf, CommandName } from './contract';

type Answers = Pick<Backend, 'invoke'>;

let loadPreview: (() => Promise<Answers>) | null = null;
let preview: Promise<Answers> | null = null;

/** The boot of the browser preview hands over the loader of the preview's answers. */
export function handPreviewBackend(load: () => Promise<Answers>): void {
  loadPreview = load;
  preview = null;
}

function previewAnswers(): Promise<Answers> {
  // A second call while the module loads waits for the same load.
  preview ??= loadPreview ? loadPreview() : Promise.reject(new Error('no browser preview back end was handed over'));
  return preview;
}

const nothing = () => Promise.resolve(() => {});

// The preview has no other window: nothing is registered and nothing is sent, and no file of
// the asset scope is served.
const previewBackend: Backend = {
  label: null,
  invoke: async <K extends CommandName>(command: K, args: ArgsOf<K>) => (await previewAnswers()).invoke(command, args),
  listen: nothing,
  emit: () => Promise.resolve(null),
  onDragDrop: nothing,
  fileUrl: () => null,
};

export function backend(): Backend {
  const bridge = nativeBridge();
  return bridge ? nativeBackend(bridge) : previewBackend;
}
