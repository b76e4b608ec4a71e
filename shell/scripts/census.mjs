// The token census generator: scans the front end's production stylesheets and scripts for
// `--pv-*` names and reports, per name, the files that mention it, each selector that reads it
// with the fallbacks of its var() reads, the values selectors declare for it, and the single
// default or the contextual defaults.
//
//   node scripts/census.mjs            print the inventory as JSON
//   node scripts/census.mjs --check    compare the committed census's consumers with the scan
//   node scripts/census.mjs --write    fill the committed census's consumers from the scan
//
// Names, flags, types, ranges and defaults of the census are never touched; --write fills
// `consumers`, `cssConsumers`, the consumers of each contextual default, and a contextual list
// (with its dependencies) only where the census has none.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import postcss from 'postcss';
import valueParser from 'postcss-value-parser';

const here = path.dirname(fileURLToPath(import.meta.url));
export const SHELL_DIR = path.resolve(here, '..');
export const REPO_DIR = path.resolve(SHELL_DIR, '..');
export const CENSUS_PATH = path.join(REPO_DIR, 'core/themes/data/component-tokens.json');
export const CONTRACT_PATH = path.join(REPO_DIR, 'core/themes/data/theme-contract.json');

const NAME = /--pv-[a-z0-9]+(?:-[a-z0-9]+)*/g;
const SCRIPT = /\.(ts|tsx|js|mjs)$/;

/** Production sources under shell/src, repository-relative with forward slashes, sorted. */
export function productionFiles(shellDir = SHELL_DIR) {
  const out = [];
  const walk = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) walk(full);
      else if (entry.isFile() && (entry.name.endsWith('.css') || SCRIPT.test(entry.name)) && !/\.d\.ts$/.test(entry.name)) out.push(full);
    }
  };
  walk(path.join(shellDir, 'src'));
  return out.map((f) => path.relative(path.resolve(shellDir, '..'), f).split(path.sep).join('/')).sort();
}

/** Whitespace runs collapsed, none just inside parentheses: how two value texts are compared. */
export function normalizeValue(text) {
  return text.replace(/\s+/g, ' ').replace(/\(\s+/g, '(').replace(/\s+\)/g, ')').trim();
}
const oneLine = (selector) => selector.replace(/\s+/g, ' ').trim();

function entryFor(inventory, name) {
  let e = inventory.get(name);
  if (!e) {
    e = { files: new Set(), reads: new Map(), declared: new Map() };
    inventory.set(name, e);
  }
  return e;
}

// Every var() in a value: the name, and the fallback text as written (null when there is none).
function varReads(value) {
  const reads = [];
  valueParser(value).walk((node) => {
    if (node.type !== 'function' || node.value.toLowerCase() !== 'var') return;
    const [first, ...rest] = node.nodes;
    if (!first || first.type !== 'word') return;
    const comma = rest.findIndex((n) => n.type === 'div' && n.value === ',');
    const fallback = comma < 0 ? null : valueParser.stringify(rest.slice(comma + 1)).trim();
    reads.push({ name: first.value, fallback });
  });
  return reads;
}

// The selector a declaration applies at; keyframe steps are named after their animation.
function contextOf(decl) {
  const rule = decl.parent;
  if (rule?.type !== 'rule') return { selector: null, keyframe: false };
  const keyframes = rule.parent?.type === 'atrule' && /keyframes$/i.test(rule.parent.name);
  if (keyframes) return { selector: `@keyframes ${rule.parent.params} ${oneLine(rule.selector)}`, keyframe: true };
  return { selector: oneLine(rule.selector), keyframe: false };
}

function scanStylesheet(inventory, file, text) {
  const root = postcss.parse(text, { from: file });
  root.walkAtRules('property', (at) => {
    for (const name of at.params.match(NAME) ?? []) entryFor(inventory, name).files.add(file);
  });
  root.walkDecls((decl) => {
    const { selector, keyframe } = contextOf(decl);
    if (decl.prop.startsWith('--pv-')) {
      const e = entryFor(inventory, decl.prop);
      e.files.add(file);
      // An animation's steps are not defaults: the property's own rules say where it rests.
      if (!keyframe && selector) {
        const key = `${file}\n${selector}`;
        const values = e.declared.get(key) ?? [];
        if (!values.includes(decl.value.trim())) values.push(decl.value.trim());
        e.declared.set(key, values);
      }
    }
    for (const { name, fallback } of varReads(decl.value)) {
      if (!name.startsWith('--pv-')) continue;
      const e = entryFor(inventory, name);
      e.files.add(file);
      if (!selector) continue;
      const key = `${file}\n${selector}`;
      const fallbacks = e.reads.get(key) ?? [];
      if (fallback !== null && !fallbacks.includes(fallback)) fallbacks.push(fallback);
      e.reads.set(key, fallbacks);
    }
  });
}

function scanScript(inventory, file, text) {
  // Comments name tokens too; only code counts.
  const code = text.replace(/\/\*[\s\S]*?\*\//g, '').replace(/^\s*\/\/.*$/gm, '');
  for (const name of code.match(NAME) ?? []) entryFor(inventory, name).files.add(file);
}

const byFileThenSelector = (a, b) => (a.file < b.file ? -1 : a.file > b.file ? 1 : a.selector < b.selector ? -1 : a.selector > b.selector ? 1 : 0);
const split = (key) => {
  const at = key.indexOf('\n');
  return { file: key.slice(0, at), selector: key.slice(at + 1) };
};

/**
 * Scans the given files (repository-relative) and returns, per `--pv-*` name in code-point order,
 * its record: consumers, cssConsumers, declared values, dependencies and the default or the
 * contextual defaults (every distinct fallback and declared value).
 */
export function scanFrontEnd(files = productionFiles(), repoDir = REPO_DIR) {
  const inventory = new Map();
  for (const file of files) {
    const text = readSource(file, repoDir);
    if (file.endsWith('.css')) scanStylesheet(inventory, file, text);
    else scanScript(inventory, file, text);
  }
  const names = {};
  for (const name of [...inventory.keys()].sort()) {
    const e = inventory.get(name);
    const cssConsumers = [...e.reads].map(([key, fallbacks]) => ({ ...split(key), fallbacks })).sort(byFileThenSelector);
    const declared = [...e.declared].map(([key, values]) => ({ ...split(key), values })).sort(byFileThenSelector);
    const where = new Map();
    const note = (value, at) => {
      const list = where.get(value) ?? [];
      if (!list.some((c) => c.file === at.file && c.selector === at.selector)) list.push({ file: at.file, selector: at.selector });
      where.set(value, list);
    };
    for (const c of cssConsumers) for (const f of c.fallbacks) note(f, c);
    for (const d of declared) for (const v of d.values) note(v, d);
    const values = [...where.keys()].sort();
    const dependencies = new Set();
    for (const v of values) for (const dep of v.match(NAME) ?? []) if (dep !== name) dependencies.add(dep);
    const record = {
      consumers: [...e.files].sort(),
      cssConsumers,
      declared,
      dependencies: [...dependencies].sort(),
      default: values.length === 1 ? values[0] : null,
    };
    if (values.length !== 1) record.contextualDefaults = values.map((value) => ({ value, consumers: where.get(value).sort(byFileThenSelector) }));
    names[name] = record;
  }
  return names;
}

export function readJson(file) {
  return JSON.parse(fs.readFileSync(file, 'utf8'));
}

/** A source file's text by its repository-relative path. */
export function readSource(file, repoDir = REPO_DIR) {
  return fs.readFileSync(path.join(repoDir, file), 'utf8');
}

/** The census with consumers filled from a scan; the scan's names outside the census are ignored. */
export function fillCensus(census, scanned) {
  const out = structuredClone(census);
  for (const section of ['publicComponentTokens', 'internalTokens']) {
    for (const [name, record] of Object.entries(out[section])) {
      const found = scanned[name];
      record.consumers = found ? found.consumers : [];
      record.cssConsumers = found ? found.cssConsumers.map(({ file, selector, fallbacks }) => ({ file, selector, fallbacks })) : [];
      if (!Array.isArray(record.contextualDefaults)) continue;
      if (record.contextualDefaults.length === 0 && found?.contextualDefaults) {
        record.contextualDefaults = found.contextualDefaults;
        if (record.dependencies.length === 0) record.dependencies = found.dependencies;
        continue;
      }
      const known = new Map((found?.contextualDefaults ?? []).map((c) => [normalizeValue(c.value), c.consumers]));
      for (const c of record.contextualDefaults) c.consumers = known.get(normalizeValue(c.value)) ?? [];
    }
  }
  return out;
}

export const censusText = (census) => `${JSON.stringify(census, null, 2)}\n`;

// ---- command line ----

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const args = new Set(process.argv.slice(2));
  const scanned = scanFrontEnd();
  if (args.has('--write') || args.has('--check')) {
    const current = fs.readFileSync(CENSUS_PATH, 'utf8');
    const filled = censusText(fillCensus(JSON.parse(current), scanned));
    if (args.has('--write')) {
      if (filled !== current) fs.writeFileSync(CENSUS_PATH, filled);
      console.log(filled === current ? 'census: up to date' : 'census: consumers written');
    } else if (filled !== current) {
      console.error('census: the consumers differ from a scan of the front end; run node scripts/census.mjs --write');
      process.exit(1);
    } else {
      console.log('census: up to date');
    }
  } else {
    process.stdout.write(`${JSON.stringify(scanned, null, 2)}\n`);
  }
}
