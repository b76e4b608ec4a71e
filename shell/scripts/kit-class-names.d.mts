import type { Plugin } from 'vite';

export function collectKitClassNames(css: string): Set<string>;
export function readKitClassNames(kitDir?: string): { core: string[]; components: string[] };
export function kitClassNamesPlugin(): Plugin;
