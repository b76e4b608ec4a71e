// Launching a pin from the bar or its menu.
import { invokeCommand, reportFailure } from '../ipc/wrappers';
import { showNotice } from '../ipc/surface';

/** Launches a pin; a failed launch is said on screen, since nothing else would show. */
export async function launchShortcut(id: string): Promise<void> {
  try {
    await invokeCommand('launch_shortcut', { id });
  } catch (e) {
    reportFailure(e);
    await showNotice('shortcuts.launchFailed', 6_000);
  }
}
