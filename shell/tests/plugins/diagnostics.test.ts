import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  collectDesignFindings, rememberNewFindings, reportDesignFindings, reportDrops, reportUnknownKitClasses,
} from '../../src/plugins/diagnostics';
import { type DropRecord, sanitizePluginHtml } from '../../src/plugins/sanitizer';
import { collectKitClassNames } from '../../scripts/kit-class-names.mjs';
import { type FakeBridge, flush, install } from '../fakeBridge';
import { freshPluginBridge } from './pluginBridge';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = freshPluginBridge();
});
afterEach(() => install(null));

const lines = async () => {
  await flush();
  return bridge.commands('ui_log').map((c) => c.args as { level: string; message: string; pluginId: string; fields: Record<string, unknown> });
};

function renderDrops(markup: string, target = 'tile') {
  const records: DropRecord[] = [];
  sanitizePluginHtml(markup, undefined, (r) => records.push(r));
  reportDrops('clock', 'main', target, records);
}

describe('removals', () => {
  it('logs a script once, again only after a clean rendering', async () => {
    renderDrops('<b>x</b><script>1</script>');
    renderDrops('<b>y</b><script>2</script>');
    expect(await lines()).toEqual([
      {
        level: 'warn',
        message: 'markup removed from "main" (tile): script',
        pluginId: 'clock',
        fields: {
          tileId: 'main', target: 'tile',
          dropped: [{ what: 'script', count: 1, reason: '<script> is dropped and never runs. Compute in the plugin process and render the result.' }],
        },
      },
    ]);
    renderDrops('<b>clean</b>');
    renderDrops('<script>3</script>');
    expect(await lines()).toHaveLength(2);
  });

  it('counts repeats, sorts by what, and tells reasons apart', async () => {
    renderDrops('<font>a</font><font>b</font><font>c</font><img src="ftp://x"><img src="pv-asset:../x"><blink>x</blink>');
    const [line] = await lines();
    expect(line.message).toBe('markup removed from "main" (tile): blink, font (3), img[src], img[src]');
    const dropped = line.fields.dropped as Array<{ what: string; count: number }>;
    expect(dropped[1]).toMatchObject({ what: 'font', count: 3 });
    expect(dropped).toHaveLength(4);
  });

  it('keeps the memory per surface: hover and flyout share it, tile does not', async () => {
    renderDrops('<script></script>', 'flyout');
    renderDrops('<script></script>', 'flyout');
    renderDrops('<script></script>', 'tile');
    expect((await lines()).map((l) => l.message)).toEqual(['markup removed from "main" (flyout): script', 'markup removed from "main" (tile): script']);
  });
});

describe('memory', () => {
  it('holds at most 32 items until re-armed', () => {
    const items = Array.from({ length: 33 }, (_, i) => `pv-x${i}`);
    expect(rememberNewFindings('classes', 's', items.slice(0, 32))).toHaveLength(32);
    expect(rememberNewFindings('classes', 's', items)).toEqual([]);
    expect(rememberNewFindings('classes', 's', [])).toEqual([]);
    expect(rememberNewFindings('classes', 's', items.slice(32))).toEqual(['pv-x32']);
  });
});

describe('kit classes', () => {
  it('counts a class named only in a comment as unknown', () => {
    const names = collectKitClassNames('/* .pv-ghost */ .pv-card{} .pv-a.pv-b{}');
    expect([...names].sort()).toEqual(['pv-a', 'pv-b', 'pv-card']);
  });

  it('reports unknown pv-* classes once, sorted', async () => {
    const f = sanitizePluginHtml('<div class="pv-card pv-zzz other"><svg class="pv-aaa"></svg></div>');
    reportUnknownKitClasses('clock', 'main', 'tile', f);
    reportUnknownKitClasses('clock', 'main', 'tile', f);
    const got = await lines();
    expect(got).toHaveLength(1);
    expect(got[0].message).toBe(
      'unknown pv-* classes in "main" (tile): pv-aaa, pv-zzz. These classes have no matching rule in the loaded UI kit; use ui_kit to choose supported classes or remove the pv- prefix.',
    );
    expect(got[0].fields.unknownClasses).toEqual(['pv-aaa', 'pv-zzz']);
  });
});

describe('design checks', () => {
  const findings = (markup: string, target = 'tile', plugin = 'clock', tile = 'main') =>
    collectDesignFindings(plugin, tile, target, sanitizePluginHtml(markup)).map((f) => `${f.kind}:${f.what}`);

  it.each([
    ['<div style="margin-top: 4px; color: red">x</div>', 'tile', ['inlineStyle:div[style: margin-top]']],
    ['<div style="display: block">x</div>', 'tile', []],
    ['<div style="DISPLAY: Grid; gap:2px">x</div>', 'tile', ['inlineStyle:div[style: display]', 'inlineStyle:div[style: gap]']],
    ['<div style="width: 40px">x</div>', 'tile', ['inlineStyle:div[style: width]']],
    ['<div style="width: 40px">x</div>', 'flyout', []],
    ['<p><span class="pv-tile" style="min-width:2px">x</span></p>', 'tile', ['inlineStyle:span[style: min-width]']],
    ['<svg style="margin:0"></svg>', 'tile', []],
    ['<button><svg></svg></button>', 'tile', ['unnamedControl:button']],
    ['<button title="Go"><svg></svg></button>', 'tile', []],
    ['<button id="b1"><i data-lucide="x"></i></button>', 'tile', ['unnamedControl:button#b1']],
    ['<div data-action="go" id="d"><img src="https://a.test/i.png" alt=""></div>', 'tile', ['unnamedControl:div[data-action="go"]']],
    ['<button><img src="https://a.test/i.png" alt="Play"></button>', 'tile', []],
    ['<p>weather.forecast.today</p>', 'tile', ['localeKey:weather.forecast.today']],
    ['<p>clock.title</p>', 'tile', ['localeKey:clock.title']],
    ['<p>main.title</p>', 'tile', ['localeKey:main.title']],
    ['<p>other.title</p>', 'tile', []],
    ['<p>app.1.2</p>', 'tile', []],
    ['<code>weather.forecast.today</code>', 'tile', []],
    ['weather.forecast.today', 'tile', ['localeKey:weather.forecast.today']],
    ['<span class="pv-kpi-value">123456789012</span>', 'tile', []],
    ['<span class="pv-kpi-value">1234567890123</span>', 'tile', ['kpiValue:"1234567890123" (13 chars)']],
  ])('%s (%s)', (markup, target, expected) => {
    expect(findings(markup, target)).toEqual(expected);
  });

  it('logs each kind with its text and hints, re-armed per kind', async () => {
    const f = sanitizePluginHtml('<div style="padding:1px;font-size:9px">x</div><button><svg></svg></button>');
    reportDesignFindings('clock', 'main', 'tile', f);
    reportDesignFindings('clock', 'main', 'tile', f);
    const got = await lines();
    expect(got.map((l) => l.message)).toEqual([
      'inline style in "main" (tile): div[style: padding], div[style: font-size] — margin/padding/gap → spacing is automatic, use pv-stack, pv-inline, pv-tight or pv-flush; font-size → pv-text-xs/-s/-m/-l/-xl/-hero. style= is fine for a data value (a progress width, --pv-chart-value, --pv-grid-cols).',
      'unnamed icon-only controls in "main" (tile): button — add title="…" AND aria-label="…" with the same text; the shell turns title into its themed tooltip, so without one the control has no name and no tooltip.',
    ]);
    expect(got[1].fields).toEqual({ tileId: 'main', target: 'tile', kind: 'unnamedControl', findings: ['button'] });
    // A rendering clean of inline styles re-arms only that kind.
    reportDesignFindings('clock', 'main', 'tile', sanitizePluginHtml('<button><svg></svg></button>'));
    reportDesignFindings('clock', 'main', 'tile', f);
    expect((await lines()).map((l) => l.fields.kind)).toEqual(['inlineStyle', 'unnamedControl', 'inlineStyle']);
  });
});
