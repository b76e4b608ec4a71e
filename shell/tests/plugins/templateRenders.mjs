// What the reference plugin renders, read from the plugin itself: its driver runs it under the
// SDK's fake host and prints every surface as JSON.
import { execFileSync } from 'node:child_process';
import path from 'node:path';

// Vitest runs in the shell folder.
const driver = path.resolve(process.cwd(), '..', 'resources', 'sdk', 'tests', 'template_renders.py');

/** @returns {Array<{case: string, tileId: string, target: string, html: string}>} */
export function templateSurfaces() {
  // Bounded: the driver waits at most 10 s for each of its runs.
  return JSON.parse(execFileSync('python3', [driver], { encoding: 'utf8', timeout: 120_000 }));
}
