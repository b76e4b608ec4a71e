import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { type DropRecord, resolveFlyoutWidth, sanitizePluginHtml } from '../../src/plugins/sanitizer';
import { buildEmbedUrl, parsePluginAssetPath, resolvePluginAsset, setEmbedRoot, setPluginDataRoot } from '../../src/plugins/pluginRoots';
import { iconFromPngDataUrl, sanitizeIconSvg } from '../../src/plugins/iconSanitizer';
import { GLOBAL_ATTRIBUTE_LIST } from '../../src/plugins/sanitizeRules';
import { filterStyleUrls } from '../../src/plugins/styleUrls';
import { FakeBridge, install } from '../fakeBridge';

// Serialised only to compare; the sanitiser itself never serialises.
const html = (f: DocumentFragment) => {
  const d = document.createElement('div');
  d.append(f);
  return d.innerHTML;
};

function run(markup: string, options: { embeds?: boolean; plugin?: string } = {}) {
  const records: DropRecord[] = [];
  const fragment = sanitizePluginHtml(
    markup,
    (v) => resolvePluginAsset(options.plugin ?? 'demo', v),
    (r) => records.push(r),
    options.embeds ? buildEmbedUrl : undefined,
  );
  return { out: html(fragment), records, what: records.map((r) => r.what) };
}

beforeEach(() => {
  install(new FakeBridge());
  setPluginDataRoot('/home/u/.plivor/data');
  setEmbedRoot('http://127.0.0.1:4100/e0f1/');
});
afterEach(() => {
  install(null);
  setPluginDataRoot('');
  setEmbedRoot('');
});

const UNWRAP = (t: string) => `<${t}> is not part of the kit; it was unwrapped and only its children remain. Use a div with an pv-* class.`;
const ASSET = 'pv-asset: paths are relative to your own data directory: no "..", no absolute path, no query string.';

describe('elements', () => {
  it.each([
    ['<b>hi<script>alert(1)</script></b>', '<b>hi</b>', ['script']],
    ['<font color="red">word</font>', 'word', ['font']],
    ['<center><b>x</b></center>', '<b>x</b>', ['center']],
    ['<style>p{}</style><p>a</p>', '<p>a</p>', ['style']],
    ['<template><b>t</b></template>', '', ['template']],
    ['<object data="x"><b>in</b></object><embed src="y">', '', ['object', 'embed']],
    ['<math><mi>x</mi><mtext><img src="https://a.test/i.png"></mtext></math>', 'x<img src="https://a.test/i.png">', ['math', 'mi', 'mtext']],
    ['<custom-el>c</custom-el><canvas>k</canvas>', 'ck', ['custom-el', 'canvas']],
    ['<!-- note --><p>a</p>', '<p>a</p>', []],
  ])('%s', (markup, expected, what) => {
    const r = run(markup);
    expect(r.out).toBe(expected);
    expect(r.what).toEqual(what);
  });

  it('gives the exact reasons of dropped and unwrapped elements', () => {
    const r = run('<script></script><font>x</font><link><object></object>');
    expect(r.records).toEqual([
      { what: 'script', reason: '<script> is dropped and never runs. Compute in the plugin process and render the result.' },
      { what: 'font', reason: UNWRAP('font') },
      { what: 'link', reason: '<link> is dropped by the sanitizer.' },
      { what: 'object', reason: "<object> is dropped. Use a titled iframe with the provider's HTTPS embed URL in a pinned flyout." },
    ]);
  });

  it('builds every node in the window document, none adopted from the template', () => {
    const fragment = sanitizePluginHtml('<div><p>x</p></div>');
    expect(fragment.ownerDocument).toBe(document);
    expect(fragment.firstChild?.ownerDocument).toBe(document);
  });
});

describe('attributes', () => {
  it('refuses handlers and lists the 33 global attributes in order', () => {
    const r = run('<div onclick="x()" class="pv-card">a</div>');
    expect(r.out).toBe('<div class="pv-card">a</div>');
    expect(GLOBAL_ATTRIBUTE_LIST).toHaveLength(33);
    expect(r.records).toEqual([
      {
        what: 'div[onclick]',
        reason: `attribute "onclick" is not allowed. Allowed: ${GLOBAL_ATTRIBUTE_LIST.join(', ')}, plus data-* and the control attributes on form elements.`,
      },
    ]);
    expect(r.records[0].reason).toContain('Allowed: alt, aria-busy, aria-controls,');
    expect(r.records[0].reason).toContain('style, tabindex, title, plus data-*');
  });

  it.each([
    ['<img src="javascript:alert(1)">', '<img>', 'img[src]', 'a javascript: URL is never copied. Use data-action and handle the click with @app.on_action.'],
    ['<p title="java\nscript :x">t</p>', '<p>t</p>', 'p[title]', 'a javascript: URL is never copied. Use data-action and handle the click with @app.on_action.'],
    ['<p style="background:url(javascript:x)">t</p>', '<p>t</p>', 'p[style]', 'a javascript: URL is never copied. Use data-action and handle the click with @app.on_action.'],
    ['<img src="ftp://a.test/x.png">', '<img>', 'img[src]', 'src must start with https://, http:// or data:image/ or pv-asset:'],
    ['<img src="http://localhost/x.png">', '<img>', 'img[src]', 'src must start with https://, http:// or data:image/ or pv-asset:'],
    ['<img src="https://IPC.localhost./x">', '<img>', 'img[src]', 'src must start with https://, http:// or data:image/ or pv-asset:'],
    ['<video><track src="https://a.test/x.txt"></video>', '<video><track src="https://a.test/x.txt"></video>', null, null],
    ['<video><track src="pv-asset:subs.vtt"></video>', '<video><track></video>', 'track[src]', 'pv-asset: cannot serve WebVTT with the required text/vtt type. Read the local file in the plugin and render it as a data:text/vtt URI.'],
    ['<video><track src="data:text/html,x"></video>', '<video><track></video>', 'track[src]', 'src must start with https://, http:// or data:text/vtt'],
    ['<audio><source src="data:video/mp4,x"></audio>', '<audio><source></audio>', 'source[src]', 'src must start with https://, http:// or data:audio/ or pv-asset:'],
    ['<div src="data:image/png,x">d</div>', '<div>d</div>', 'div[src]', 'src must start with https://, http:// or data:video/ or pv-asset:'],
    ['<a href="mailto:a@b.test">m</a>', '<a>m</a>', 'a[href]', 'only <a href> with http:// or https:// is kept; the shell opens it in the system browser.'],
    ['<a href=" https://a.test" target="_blank">l</a>', '<a href=" https://a.test">l</a>', 'a[target]', null],
    ['<video crossorigin="use-credentials"></video>', '<video></video>', 'video[crossorigin]', 'crossorigin supports only "anonymous"; credentialed media requests are not allowed.'],
    ['<video><track kind="Forced"></video>', '<video><track></video>', 'track[kind]', 'track kind "Forced" is unsupported. Use one of: captions, chapters, descriptions, metadata, subtitles.'],
    ['<img width="10px">', '<img>', 'img[width]', 'width="10px" must be a plain pixel count; use style for anything else.'],
    ['<button autofocus>b</button>', '<button>b</button>', 'button[autofocus]', 'autofocus is only kept on a control inside a <dialog>; elsewhere it would steal focus on every re-render.'],
    ['<dialog><button autofocus>b</button></dialog>', '<dialog><button autofocus="">b</button></dialog>', null, null],
    ['<button type="menu">b</button>', '<button>b</button>', 'button[type]', 'button type "menu" is not a button type.'],
    ['<input type="FILE">', '<input>', 'input[type]', 'input type "file" is not supported; it renders as text. Supported: checkbox, color, date, datetime-local, email, month, number, password, radio, range, search, tel, text, time, url, week.'],
    ['<input type="TEXT">', '<input type="text">', null, null],
    ['<form action="https://a.test" method="post"></form>', '<form></form>', 'form[action]', '<form action> is removed; a tile never navigates. Submit is delivered to @app.on_action via the data-action on your submit button.'],
    ['<button command="explode" commandfor="d">b</button>', '<button commandfor="d">b</button>', 'button[command]', 'command "explode" does nothing here. Use one of: close, hide-popover, request-close, show-modal, show-popover, toggle-popover.'],
    ['<option label="x">o</option>', '<option>o</option>', 'option[label]', null],
    ['<ol start="3"></ol><img loading="lazy"><a rel="x"></a>', '<ol></ol><img><a></a>', 'ol[start]', null],
    ['<details name="acc" open><summary>s</summary></details>', '<details name="acc" open=""><summary>s</summary></details>', null, null],
    ['<li value="3" data-x-1="y">i</li>', '<li data-x-1="y">i</li>', 'li[value]', null],
  ])('%s', (markup, expected, what, reason) => {
    const r = run(markup);
    expect(r.out).toBe(expected);
    if (what === null) expect(r.records.filter((x) => !x.what.startsWith('select') && !x.what.startsWith('option'))).toEqual([]);
    else expect(r.what).toContain(what);
    if (reason !== null) expect(r.records.find((x) => x.what === what)?.reason).toBe(reason);
  });

  it('gives a URL the same verdict on every render', () => {
    const markup = '<img src="https://IPC.localhost./x"><img src="https://a.test/x.png"><img src="https://a.test/x.png">';
    const first = run(markup);
    expect(first.out).toBe('<img><img src="https://a.test/x.png"><img src="https://a.test/x.png">');
    expect(first.what).toEqual(['img[src]']);
    for (let i = 0; i < 3; i++) expect(run(markup)).toEqual(first);
  });

  it('adds muted and controls to autoplaying media', () => {
    expect(run('<video autoplay src="https://a.test/v.mp4"></video>').out).toBe('<video autoplay="" src="https://a.test/v.mp4" muted="" controls=""></video>');
    expect(run('<audio autoplay></audio>').out).toBe('<audio autoplay="" muted=""></audio>');
    const media = window.matchMedia;
    window.matchMedia = ((q: string) => ({ matches: q === '(prefers-reduced-motion: reduce)' })) as never;
    try {
      expect(run('<video autoplay></video>').out).toBe('<video muted="" controls=""></video>');
    } finally {
      window.matchMedia = media;
    }
  });

  it('keeps lightbox links to pv-asset files and refuses others there', () => {
    const r = run('<div data-pv-lightbox><a href="pv-asset:big.png">x</a><a href="pv-asset:../x">y</a><a href="ftp://x">z</a></div>');
    expect(r.out).toBe('<div data-pv-lightbox=""><a href="asset:///home/u/.plivor/data/demo/big.png">x</a><a>y</a><a>z</a></div>');
    expect(r.records.map((x) => x.reason)).toEqual([
      "pv-asset: path must stay inside the plugin's own data directory.",
      'a lightbox image must use http://, https:// or a safe pv-asset: path.',
    ]);
  });
});

describe('pv-asset paths', () => {
  it.each([
    ['pv-asset:img/a.png', 'img/a.png'],
    ['pv-asset: img\\a.png ', 'img/a.png'],
    ['pv-asset:%2e%2e/a', '%2e%2e/a'],
    ['pv-asset:../a', null],
    ['pv-asset:/etc/passwd', null],
    ['pv-asset:\\x', null],
    ['pv-asset:C:x', null],
    ['pv-asset:a//b', null],
    ['pv-asset:a/', null],
    ['pv-asset:a/./b', null],
    ['pv-asset:a?x', null],
    ['pv-asset:a#x', null],
    ['PV-ASSET:a', null],
    ['pv-asset:', null],
  ])('%s → %s', (value, path) => {
    expect(parsePluginAssetPath(value)).toBe(path);
  });

  it('resolves below the plugin data folder only inside the host', () => {
    expect(run('<img src="pv-asset:a.png">').out).toBe('<img src="asset:///home/u/.plivor/data/demo/a.png">');
    const caps = run('<img src="PV-ASSET:a.png">');
    expect(caps.records[0].reason).toBe(ASSET);
    install(null);
    expect(run('<img src="pv-asset:a.png">').records[0]).toEqual({ what: 'img[src]', reason: ASSET });
    install(new FakeBridge());
    setPluginDataRoot('');
    expect(run('<img src="pv-asset:a.png">').records[0].reason).toBe(ASSET);
  });
});

describe('players', () => {
  const frame = '<iframe src="https://video.test/embed/1" title=" Talk " sandbox="allow-same-origin allow-scripts" class="pv-media"></iframe>';

  it('rewrites a titled https player to the embed page with the fixed attributes', () => {
    const r = run(frame, { embeds: true });
    expect(r.records).toEqual([]);
    const f = new DOMParser().parseFromString(r.out, 'text/html').querySelector('iframe')!;
    expect(f.getAttribute('src')).toBe('http://127.0.0.1:4100/e0f1/?src=https%3A%2F%2Fvideo.test%2Fembed%2F1&title=Talk');
    expect([...f.attributes].map((a) => a.name)).toEqual(['class', 'src', 'title', 'loading', 'allow', 'allowfullscreen', 'referrerpolicy', 'sandbox']);
    expect(f.getAttribute('sandbox')).toBe('allow-same-origin allow-scripts');
    expect(f.getAttribute('allow')).toBe('autoplay; encrypted-media; fullscreen; picture-in-picture');
  });

  it.each([
    ['no title', '<iframe src="https://v.test/1"></iframe>', true, 'iframe[title]'],
    ['http source', '<iframe src="http://v.test/1" title="t"></iframe>', true, 'iframe[src]'],
    ['outside a pinned flyout', '<iframe src="https://v.test/1" title="t"></iframe>', false, 'iframe[src]'],
    ['credentials', '<iframe src="https://u:p@v.test/1" title="t"></iframe>', true, 'iframe[src]'],
    ['too long', `<iframe src="https://v.test/${'a'.repeat(8200)}" title="t"></iframe>`, true, 'iframe[src]'],
    ['title too long', `<iframe src="https://v.test/1" title="${'t'.repeat(513)}"></iframe>`, true, 'iframe[src]'],
  ])('drops a player: %s', (_name, markup, embeds, what) => {
    const r = run(markup, { embeds });
    expect(r.out).toBe('');
    expect(r.what).toEqual([what]);
  });

  it('drops every player while the embed service is unavailable, and reports srcdoc and frameborder', () => {
    setEmbedRoot('');
    const r = run('<iframe srcdoc="<script>x</script>" frameborder="0" sandbox="allow-scripts" src="https://v.test/1" title="t"></iframe>', { embeds: true });
    expect(r.out).toBe('');
    expect(r.what).toEqual(['iframe[srcdoc]', 'iframe[frameborder]', 'iframe[sandbox]', 'iframe[src]']);
  });
});

describe('svg', () => {
  it('keeps shapes, drops use and handlers', () => {
    const r = run('<svg viewBox="0 0 4 4"><use href="#x"></use><circle onclick="x()" r="2"></circle></svg>');
    expect(r.out).toBe('<svg viewBox="0 0 4 4"><circle r="2"></circle></svg>');
    expect(r.records).toEqual([
      { what: 'use', reason: '<use> is not allowed inside <svg>. Shapes, text and gradients are; use, script and foreignObject are not.' },
      { what: 'circle[onclick]', reason: 'attribute "onclick" is not allowed inside <svg>.' },
    ]);
  });

  it('drops foreignObject with its HTML and script inside svg', () => {
    const r = run('<svg><foreignObject><img src=x onerror=alert(1)></foreignObject><script>x</script><style>*{}</style><text>t</text></svg>');
    expect(r.out).toBe('<svg><text>t</text></svg>');
    expect(r.what).toEqual(['foreignObject', 'script', 'style']);
  });
});

describe('URLs in CSS', () => {
  const STYLE_URL =
    'url(), image-set() and the other image functions in CSS take what src takes: an https:// or http:// URL, a data:image/ URI or a pv-asset: path in your own data directory (url(#id) names an element of your content), with no var(), env() or attr() inside them. The declaration was removed.';
  const OTHER = '/asset/home/u/.plivor/data/other/secret.png';
  const style = (r: { out: string }) => {
    const d = document.createElement('div');
    d.innerHTML = r.out;
    return d.firstElementChild?.getAttribute('style') ?? null;
  };

  // Each value goes into a style attribute beside a width that stays; what loads is refused with
  // its declaration, whatever the spelling.
  it.each([
    `background-image:url('${OTHER}')`,
    `background:url(${OTHER}) no-repeat`,
    `background-image:URL("${OTHER}")`,
    `background-image:u\\72l(${OTHER})`,
    `background-image:\\75 \\52 l(${OTHER})`,
    `background-image:url( /**/${OTHER} )`,
    `background-image:/* a */url(/* b */"${OTHER}")`,
    `background-image:url("${OTHER.replace('secret', 'sec\\\nret')}")`,
    `background-image:image-set("${OTHER}" 1x)`,
    `background-image:-webkit-image-set(url(${OTHER}) 1x, "https://a.test/ok.png" 2x)`,
    `background-image:image-set(image-set("${OTHER}" 1x) 1x)`,
    `background-image:image-set(type("image/png") "${OTHER}" 1x)`,
    `background-image:image-set(var(--u) 1x)`,
    `background-image:image-set(var(--u, "${OTHER}") 1x)`,
    `background-image:image-set(attr(data-u) 1x)`,
    `background-image:src("${OTHER}")`,
    `background-image:cross-fade(url(https://a.test/a.png), url(${OTHER}) 50%)`,
    `cursor:url(http://localhost:1234/c.cur), auto`,
    `mask-image:url(https://asset.localhost/x.svg)`,
    `-webkit-mask-box-image:url(ipc.localhost/x)`,
    `list-style-image:url(asset://localhost/home/u/.plivor/data/other/x.png)`,
    `border-image:url(file:///etc/passwd) 30`,
    `border-image-source:url(plivor://localhost/index.html)`,
    `content:url(//evil.test/x.png)`,
    `filter:url(other.svg#f)`,
    `--bg:url(${OTHER})`,
    `background-image:url(pv-asset:../other/secret.png)`,
    `background-image:url(PV-ASSET:x.png)`,
    `background-image:url(https://a.test/x.png"y)`,
    `background-image:url(data:text/html,x)`,
  ])('%s', (value) => {
    const r = run(`<div style="width: 40%; ${value.replace(/"/g, '&quot;')}">d</div>`);
    expect(style(r)).toBe('width: 40%');
    expect(r.records.length).toBeGreaterThan(0);
    expect(r.what.every((w) => w === 'div[style]')).toBe(true);
    expect(r.records.every((x) => x.reason === STYLE_URL || x.reason === ASSET)).toBe(true);
  });

  it.each([
    ['background-image:url(https://a.test/x.png)', null],
    ['background:url("data:image/svg+xml,%3Csvg%3E%3C/svg%3E") center', null],
    ['background-image:image-set("https://a.test/a.avif" type("image/avif") 1x, url(https://a.test/a.png) 2x)', null],
    ['fill:url(#grad); stroke:url( #g.2 )', null],
    ['--pv-chart-value:40; content:"url(x)"; font-family:"A (B)"', null],
    ['width:calc(100% - 2px); color:var(--pv-accent, red)', null],
    ['background-image:url(pv-asset:covers/a.png)', 'background-image:url("asset:///home/u/.plivor/data/demo/covers/a.png")'],
    ['background-image:image-set("pv-asset:a b.png" 1x)', 'background-image:image-set("asset:///home/u/.plivor/data/demo/a b.png" 1x)'],
  ])('keeps %s', (value, written) => {
    const r = run(`<p style='${value}'>t</p>`);
    expect(r.records).toEqual([]);
    expect(style(r)).toBe(written ?? value);
  });

  it('gives a bad pv-asset path its own reason and a style that loads nothing no attribute', () => {
    const r = run('<p style="background:url(pv-asset:/etc/passwd)">t</p>');
    expect(r.out).toBe('<p>t</p>');
    expect(r.records).toEqual([{ what: 'p[style]', reason: ASSET }]);
  });

  it('applies the same rules to SVG style and paint', () => {
    const r = run(
      `<svg><defs><linearGradient id="g"></linearGradient></defs><rect fill="url(#g)" stroke="url(${OTHER}#p)" style="fill:url(https://asset.localhost/x#p); opacity:.5"></rect><circle fill="u\\72l(http://localhost/p.svg#a)"></circle></svg>`,
    );
    expect(r.out).toBe('<svg><defs><linearGradient id="g"></linearGradient></defs><rect fill="url(#g)" style=" opacity:.5"></rect><circle></circle></svg>');
    expect(r.what).toEqual(['rect[stroke]', 'rect[style]', 'circle[fill]']);
  });

  // A generous hang guard: a scan that walked the nesting for every token, or copied the text for
  // every rewritten URL, would take many minutes here.
  // (On the scan itself: the test document's own style parser is too slow for such input.)
  it('scans a deep, long style in one pass', () => {
    const deep = filterStyleUrls(`background-image:image-set(${'('.repeat(100_000)}${'"x",'.repeat(100_000)})`, () => null);
    expect(deep.text).toBeNull();
    expect(deep.refused).toHaveLength(100_000);
    const many = filterStyleUrls(`background:${'url(pv-asset:a.png) '.repeat(100_000)}`, (u) => `asset:///d/${u.slice(9)}`);
    expect(many.refused).toEqual([]);
    expect(many.text!.split('url("asset:///d/a.png")')).toHaveLength(100_001);
  }, 60_000);

  it('still drops style blocks with their URLs, in HTML and in SVG', () => {
    const r = run(`<style>p{background:url(${OTHER})}</style><svg><style>@import url(${OTHER});</style></svg><p>a</p>`);
    expect(r.out).toBe('<svg></svg><p>a</p>');
    expect(r.what).toEqual(['style', 'style']);
  });
});

describe('flyout width', () => {
  const width = (markup: string, target = 'flyout') => {
    const records: DropRecord[] = [];
    const f = sanitizePluginHtml(markup);
    return { width: resolveFlyoutWidth(f, target, (r) => records.push(r)), records, out: html(f) };
  };
  it.each([
    ['<section data-pv-flyout-width="720">x</section>', 'flyout', '720px', 0],
    [' <section data-pv-flyout-width="wide">x</section>\n', 'flyout', '42.5rem', 0],
    ['<section>x</section>', 'flyout', '21.25rem', 0],
    ['<section data-pv-flyout-width="0">x</section>', 'flyout', '21.25rem', 1],
    ['<section data-pv-flyout-width="16385">x</section>', 'flyout', '21.25rem', 1],
    ['<section data-pv-flyout-width="720px">x</section>', 'flyout', '21.25rem', 1],
    ['<section data-pv-flyout-width="720"><p data-pv-flyout-width="9">x</p></section>', 'flyout', '21.25rem', 2],
    ['<section data-pv-flyout-width="720">x</section>text', 'flyout', '21.25rem', 1],
    ['<section data-pv-flyout-width="720">x</section>', 'tile', '21.25rem', 1],
  ])('%s as %s → %s', (markup, target, expected, count) => {
    const r = width(markup, target);
    expect(r.width).toBe(expected);
    expect(r.records).toHaveLength(count);
    if (count > 0) {
      expect(r.out).not.toContain('data-pv-flyout-width');
      expect(r.records[0].what).toBe('section[data-pv-flyout-width]');
    }
  });
});

describe('icons', () => {
  const icon = (svg: string) => {
    const records: DropRecord[] = [];
    const el = sanitizeIconSvg(svg, (r) => records.push(r));
    return { el, records, out: el ? el.outerHTML : null };
  };
  it('sizes the root and strips class, style, names and remote paint', () => {
    const r = icon('<svg class="a" role="img" aria-label="x"><defs><linearGradient id="g"></linearGradient></defs><path fill="url(#g)" stroke="url(https://x.test/a.svg#g)" style="x"></path></svg>');
    expect(r.out).toBe('<svg width="1em" height="1em" aria-hidden="true" focusable="false"><defs><linearGradient id="g"></linearGradient></defs><path fill="url(#g)"></path></svg>');
    expect(r.records.map((x) => x.what)).toEqual(['svg[class]', 'path[style]', 'path[stroke]']);
    expect(r.records[0].reason).toBe('SVG class is removed from iconSvg. Use presentation attributes such as fill="currentColor" and stroke="currentColor".');
  });
  it.each([
    ['too large', `<svg>${' '.repeat(8190)}</svg>`, 'iconSvg exceeds 8192 UTF-8 bytes. Simplify the SVG paths or use a Lucide icon in the tile markup.'],
    // 6 KB of formatting left open before as many blocks: about 90,000 elements once parsed.
    [
      'a small text that builds many elements',
      `<svg></svg><p>${Array.from({ length: 300 }, (_, i) => `<b class=c${i}>`).join('')}</p>${'<p>x</p>'.repeat(300)}`,
      'iconSvg would build more than 1500 elements or 3000 attributes, or nest them more than 512 deep. Simplify the SVG or use a Lucide icon in the tile markup.',
    ],
    ['two roots', '<svg></svg><svg></svg>', 'iconSvg must contain exactly one <svg> root and no sibling content.'],
    ['a sibling', '<svg></svg><b>x</b>', 'iconSvg must contain exactly one <svg> root and no sibling content.'],
  ])('refuses %s', (_n, svg, reason) => {
    const r = icon(svg);
    expect(r.el).toBeNull();
    expect(r.records.at(-1)).toEqual({ what: 'iconSvg', reason });
  });
  it('accepts only plain PNG data URLs', () => {
    const records: DropRecord[] = [];
    const img = iconFromPngDataUrl('data:image/png;base64,iVBORw0KGgo=', (r) => records.push(r));
    expect(img?.outerHTML).toBe('<img src="data:image/png;base64,iVBORw0KGgo=" alt="" width="128" height="128" draggable="false" style="display:block;width:1em;height:1em;object-fit:contain">');
    expect(iconFromPngDataUrl('data:image/jpeg;base64,AAAA', (r) => records.push(r))).toBeNull();
    expect(iconFromPngDataUrl(`data:image/png;base64,${'A'.repeat(131072)}`, (r) => records.push(r))).toBeNull();
    expect(records).toHaveLength(2);
    expect(records[0]).toEqual({ what: 'icon', reason: 'The plugin icon must be a normalized PNG from its folder. Reload the plugin to refresh it.' });
  });
});

describe('clobbering', () => {
  it('walks a form whose controls shadow the properties the walk reads', () => {
    const names = [
      'attributes', 'firstChild', 'nextSibling', 'localName', 'namespaceURI', 'nodeType', 'getAttribute', 'getAttributeNames',
      'parentElement',
    ];
    const inputs = names.map((n) => `<input name="${n}">`).join('');
    const r = run(`<form id="f" onsubmit="x()">${inputs}<script>1</script></form><p>after</p>`);
    expect(r.out).toBe(`<form id="f">${names.map((n) => `<input name="${n}">`).join('')}</form><p>after</p>`);
    expect(r.what).toEqual(['form[onsubmit]', 'script']);
  });
});
