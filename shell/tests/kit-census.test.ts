// @vitest-environment node
// The kit against the committed token census: the names it reads or declares, the fallbacks of
// its var() reads, the consumers the census records for it, and the features it may use only
// behind @supports.
import postcss from 'postcss';
import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain Node script without type declarations
import { CENSUS_PATH, CONTRACT_PATH, normalizeValue, readJson, readSource, scanFrontEnd } from '../scripts/census.mjs';
import { kitClassNames } from '../src/kit';

interface CssConsumer { file: string; selector: string; fallbacks: string[] }
interface Scanned {
  consumers: string[];
  cssConsumers: CssConsumer[];
  declared: Array<{ file: string; selector: string; values: string[] }>;
}
interface CensusRecord {
  themeable: boolean;
  default: string | null;
  consumers: string[];
  cssConsumers: CssConsumer[];
  contextualDefaults?: Array<{ value: string }>;
}

const KIT = ['shell/src/kit/index.ts', 'shell/src/kit/kit-components.css', 'shell/src/kit/ui-kit.css'];
// The global stylesheet carries the kit core for light-DOM content and the tile host's tokens.
const OWNED = [...KIT, 'shell/src/styles.css'];

const census = readJson(CENSUS_PATH) as Record<'publicComponentTokens' | 'internalTokens', Record<string, CensusRecord>>;
const baseTokens = Object.keys((readJson(CONTRACT_PATH) as { baseTokens: Record<string, unknown> }).baseTokens);
const publicTokens = census.publicComponentTokens;
const internalTokens = census.internalTokens;
const record = (name: string): CensusRecord | undefined => publicTokens[name] ?? internalTokens[name];
const kitScan = scanFrontEnd(KIT) as Record<string, Scanned>;
const ownedScan = scanFrontEnd(OWNED) as Record<string, Scanned>;

// What the rest of the front end reads and the kit does not.
const NOT_KIT_PUBLIC = [
  ...Object.keys(publicTokens).filter((n) => n.startsWith('--pv-settings-') || n.startsWith('--pv-dev-')),
  '--pv-drag-marker-shadow', '--pv-focus-ring-offset', '--pv-focus-ring-width', '--pv-menu-enter-scale', '--pv-menu-icon-size',
  '--pv-menu-max-width', '--pv-tooltip-max-width', '--pv-tooltip-padding',
];
const NOT_KIT_INTERNAL = [
  '--pv-autohide-edge-gap', '--pv-autohide-hotzone-size', '--pv-bar-row-height', '--pv-drag-marker-width', '--pv-magnify-origin',
  '--pv-probe', '--pv-shortcut-icon-size', '--pv-shortcut-label-size', '--pv-work-area-width', '--pv-z-bar', '--pv-z-context-menu',
  '--pv-z-drag-marker', '--pv-z-flyout', '--pv-z-flyout-catcher', '--pv-z-panel', '--pv-z-tooltip',
];

const allowedValues = (r: CensusRecord) =>
  new Set([r.default, ...(r.contextualDefaults ?? []).map((c) => c.value)].filter((v): v is string => v !== null).map(normalizeValue));

describe('the kit against the token census', () => {
  it('reads or declares exactly 83 base, 248 public and 43 internal names, and nothing else', () => {
    const names = Object.keys(kitScan);
    const base = names.filter((n) => baseTokens.includes(n));
    const pub = names.filter((n) => n in publicTokens);
    const internal = names.filter((n) => n in internalTokens);
    expect(names.filter((n) => !base.includes(n) && !pub.includes(n) && !internal.includes(n))).toEqual([]);
    expect([base.length, pub.length, internal.length]).toEqual([83, 248, 43]);
    expect(NOT_KIT_PUBLIC).toHaveLength(30);
    expect(pub).toEqual(Object.keys(publicTokens).filter((n) => !NOT_KIT_PUBLIC.includes(n)));
    expect(internal).toEqual(Object.keys(internalTokens).filter((n) => !NOT_KIT_INTERNAL.includes(n)));
  });

  it('falls back to the census default or one of its contextual defaults', () => {
    const wrong: string[] = [];
    for (const [name, scanned] of Object.entries(ownedScan)) {
      const r = record(name);
      if (!r) continue;
      const allowed = allowedValues(r);
      for (const c of scanned.cssConsumers)
        for (const f of c.fallbacks) if (!allowed.has(normalizeValue(f))) wrong.push(`${name} at ${c.selector}: ${f}`);
      // A name without one default takes only the values the census lists for it.
      if (r.default === null)
        for (const d of scanned.declared)
          for (const v of d.values) if (!allowed.has(normalizeValue(v))) wrong.push(`${name} declared at ${d.selector}: ${v}`);
    }
    expect(wrong).toEqual([]);
  });

  it('reads every themeable component token through a fallback', () => {
    const bare = Object.entries(kitScan).flatMap(([name, scanned]) =>
      publicTokens[name]?.themeable ? scanned.cssConsumers.filter((c) => c.fallbacks.length === 0).map((c) => `${name} at ${c.selector}`) : [],
    );
    expect(bare).toEqual([]);
  });

  it('matches the consumers the committed census records for the kit and the global stylesheet', () => {
    const stale: string[] = [];
    for (const [name, r] of Object.entries({ ...publicTokens, ...internalTokens })) {
      const scanned = ownedScan[name];
      const files = r.consumers.filter((f) => OWNED.includes(f));
      const selectors = r.cssConsumers.filter((c) => OWNED.includes(c.file));
      if (JSON.stringify(files) !== JSON.stringify(scanned?.consumers ?? [])) stale.push(`${name}: consumers`);
      if (JSON.stringify(selectors) !== JSON.stringify(scanned?.cssConsumers ?? [])) stale.push(`${name}: cssConsumers`);
    }
    expect(stale, 'run node scripts/census.mjs --write').toEqual([]);
  });

  it('knows 414 class names', () => {
    expect(kitClassNames().size).toBe(414);
    for (const name of ['pv-root', 'pv-cq', 'pv-select-group', 'pv-tile-stack', 'pv-chart-donut__value', 'pv-modal--alert']) {
      expect(kitClassNames().has(name), name).toBe(true);
    }
    expect(kitClassNames().has('pv-cards'), 'a container name is no class').toBe(false);
  });
});

describe('features the kit uses only where the engine has them', () => {
  const sheets = KIT.filter((f) => f.endsWith('.css')).map((f) => postcss.parse(readSource(f), { from: f }));
  const guarded = (node: postcss.Node, condition: RegExp) => {
    for (let p = node.parent; p; p = p.parent) if (p.type === 'atrule' && (p as postcss.AtRule).name === 'supports' && condition.test((p as postcss.AtRule).params)) return true;
    return false;
  };

  it('places by position-area and draws base-select pickers inside @supports only', () => {
    const found: Array<[postcss.Node, RegExp, string]> = [];
    for (const sheet of sheets) {
      sheet.walkDecls((d) => {
        if (d.prop === 'position-area') found.push([d, /position-area/, `${d.prop}: ${d.value}`]);
        if (/base-select/.test(d.value)) found.push([d, /base-select/, `${d.prop}: ${d.value}`]);
      });
      sheet.walkRules((r) => {
        if (/::picker|::checkmark/.test(r.selector)) found.push([r, /base-select/, r.selector]);
      });
    }
    expect(found.length).toBeGreaterThanOrEqual(4);
    expect(found.filter(([node, condition]) => !guarded(node, condition)).map(([, , text]) => text)).toEqual([]);
  });
});
