import type { Plugin } from 'vite';

export function collectKitClassNames(css: string): Set<string>;
export function readKitClassNames(): { core: string[]; components: string[] };
export function kitClassNamesPlugin(): Plugin;
