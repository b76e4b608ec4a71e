// A stand-in host for the plugin page, installed before the bridge is claimed: it records every
// command and every path it is asked to turn into a file URL.
export const calls: Array<{ command: string; args: Record<string, unknown> }> = [];
export const filePaths: string[] = [];

window.__PLIVOR__ = {
  label: 'overlay',
  invoke(command: string, args: object) {
    calls.push({ command, args: args as Record<string, unknown> });
    return Promise.resolve(null);
  },
  listen: () => Promise.resolve(() => {}),
  emit: () => Promise.resolve(null),
  onDragDrop: () => Promise.resolve(() => {}),
  convertFileSrc(path: string) {
    filePaths.push(path);
    // As the host does: each segment encoded, so no percent sign turns into a separator or a dot.
    return `${location.origin}/asset${path.split('/').map(encodeURIComponent).join('/')}`;
  },
};
