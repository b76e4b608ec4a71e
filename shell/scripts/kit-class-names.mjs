// The kit's class names, read from its stylesheets when the front end is built and served to it
// as the module "virtual:kit-class-names". Collected in the page, they cost the bar's first tile a
// scan of the kit's whole text with the engine's interpreted regular expressions.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const KIT_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../src/kit');
const MODULE_ID = 'virtual:kit-class-names';
const RESOLVED_ID = '\0' + MODULE_ID;
const SHEETS = { core: 'ui-kit.css', components: 'kit-components.css' };

/** Every `pv-` class name a stylesheet's text mentions, comments left out. */
export function collectKitClassNames(css) {
  const names = new Set();
  const text = css.replace(/\/\*[\s\S]*?\*\//g, '');
  for (const match of text.matchAll(/\.(pv-[A-Za-z0-9_-]+)/g)) names.add(match[1]);
  return names;
}

/** The names of the core sheet and of the component library, sorted. */
export function readKitClassNames() {
  const read = (file) => [...collectKitClassNames(fs.readFileSync(path.join(KIT_DIR, file), 'utf8'))].sort();
  return { core: read(SHEETS.core), components: read(SHEETS.components) };
}

/** The build plugin that serves the names; every build of kit code needs it. */
export function kitClassNamesPlugin() {
  return {
    name: 'plivor-kit-class-names',
    resolveId: (id) => (id === MODULE_ID ? RESOLVED_ID : undefined),
    load(id) {
      if (id !== RESOLVED_ID) return undefined;
      for (const file of Object.values(SHEETS)) this.addWatchFile(path.join(KIT_DIR, file));
      const { core, components } = readKitClassNames();
      return `export const coreClassNames = ${JSON.stringify(core)};\nexport const componentClassNames = ${JSON.stringify(components)};\n`;
    },
  };
}
