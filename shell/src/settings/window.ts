// The settings window's own frame operations through the host; none in the browser preview.
import { nativeBridge } from '../ipc/bridge';
import type { ResizeDirection } from '../ipc/contract';
import { reportFailure } from '../ipc/wrappers';
import { useEffect, useState } from 'react';

export const MIN_WIDTH = 640;
export const MIN_HEIGHT = 480;
export const resizeDirections: readonly ResizeDirection[] = [
  'North', 'South', 'East', 'West', 'NorthEast', 'NorthWest', 'SouthEast', 'SouthWest',
];

function host(op: string, args: object): void {
  const bridge = nativeBridge();
  if (!bridge) return;
  bridge.invoke(op, args).catch(reportFailure);
}

/** The mouse button of a DOM press in the host's numbering. */
const hostButton = (domButton: number) => domButton + 1;

export const startResize = (direction: ResizeDirection, domButton = 0) =>
  host('plugin:window|start_resize_dragging', { direction, button: hostButton(domButton) });
export const startMove = (domButton = 0) => host('plugin:window|start_dragging', { button: hostButton(domButton) });
export const setLogicalSize = (width: number, height: number) => host('plugin:window|set_size', { width, height });

/** The next size for a resize key, never below the floor; none for any other key. */
export function keyboardResize(key: string, shift: boolean, width: number, height: number): { width: number; height: number } | null {
  const step = shift ? 64 : 24;
  const sizes: Record<string, [number, number]> = {
    ArrowLeft: [width - step, height],
    ArrowRight: [width + step, height],
    ArrowUp: [width, height - step],
    ArrowDown: [width, height + step],
  };
  const next = sizes[key];
  if (!next) return null;
  return { width: Math.max(MIN_WIDTH, Math.round(next[0])), height: Math.max(MIN_HEIGHT, Math.round(next[1])) };
}

let asked: Promise<string> | null = null;

/** The program's version as the host answers it, asked once; `dev` outside the host, null until known. */
export function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(() => (nativeBridge() ? null : 'dev'));
  useEffect(() => {
    const bridge = nativeBridge();
    if (!bridge) return;
    let live = true;
    asked ??= bridge.invoke('plugin:app|version', {}).then(String);
    asked.then(
      (v) => live && setVersion(v),
      (e) => {
        asked = null;
        reportFailure(e);
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

/** Tests start each case with the version not yet asked. */
export function resetAppVersionForTests(): void {
  asked = null;
}
