// What the kit's tests read from the machine: the week `date` gives for a zone, and the pinned
// icon library's module of an icon name.
import fs from 'node:fs';
import path from 'node:path';

export { isoWeekOf } from '../../e2e/kit-behaviour-expect.mjs';

/** @returns {string} the text of the icon's module in the pinned library (vitest runs in the shell folder) */
export function iconModuleText(name) {
  return fs.readFileSync(path.resolve(process.cwd(), 'node_modules', 'lucide-react', 'dist', 'esm', 'icons', `${name}.mjs`), 'utf8');
}
