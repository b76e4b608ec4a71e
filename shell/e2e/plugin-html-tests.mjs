// Chromium tests of the plugin renderer on its own page: hostile markup, forms, links, the kit
// stylesheet and slider gestures, through PluginHtml in a real shadow root.
import { galleryBase } from './kit-gallery-tests.mjs';
import { BENIGN, HOSTILE } from './plugin-html-hostile.mjs';

export async function openPluginPage(context) {
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push(e));
  const base = await galleryBase();
  await page.goto(`${base}/plugin-html.html`);
  await page.waitForFunction(() => !!window.pluginPage);
  return { page, errors, base };
}

const render = (page, id, props) => page.evaluate(([i, p]) => window.pluginPage.render(i, p), [id, props]);
const actions = (page) => page.evaluate(() => window.pluginPage.actions());

export function registerPluginHtmlTests(test) {
  test('plugin content: the in-page check that WebKit runs holds in Chromium too', async ({ context, assert }) => {
    const { page, errors } = await openPluginPage(context);
    page.on('dialog', (d) => d.dismiss().catch(() => {}));
    const c = await page.evaluate(() => window.pluginPage.selfCheck());
    const ok = c.pwned === null && !c.navigated && c.benign && c.pathsInside && c.adopted && c.invalidSent === 0 && c.sent.join(' ') === 'save:Graz save:Graz' && c.detailsOpen;
    assert(ok, JSON.stringify(c));
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('plugin content: hostile markup hovered, focused and clicked runs nothing and loads nothing refused', async ({ context, assert }) => {
    const { page, errors, base } = await openPluginPage(context);
    const origin = new URL(base).origin;
    let dialogs = 0;
    page.on('dialog', (d) => {
      dialogs++;
      d.dismiss().catch(() => {});
    });
    const popups = [];
    context.on('page', (p) => popups.push(p.url()));
    const requests = [];
    await page.route('**/*', (route) => {
      const url = route.request().url();
      requests.push(url);
      if (url.startsWith(origin)) return route.continue();
      return route.abort();
    });
    const startUrl = page.url();
    const mark = requests.length;
    for (const [i, html] of HOSTILE.entries()) {
      await render(page, `h${i}`, { pluginId: 'hostile', tileId: 'main', target: 'flyout', allowEmbeds: true, html: BENIGN(i) + html + BENIGN(i) });
    }
    // Touch everything: hover and click every element's centre, then walk the focus.
    const boxes = await page.evaluate(() => {
      const out = [];
      for (const host of document.querySelectorAll('[data-plugin-id]')) {
        for (const el of host.shadowRoot.querySelectorAll('*')) {
          const r = el.getBoundingClientRect();
          if (r.width > 0 && r.height > 0) out.push({ x: r.left + r.width / 2, y: r.top + r.height / 2 });
        }
      }
      return out;
    });
    for (const b of boxes) {
      await page.mouse.move(b.x, b.y);
      await page.mouse.click(b.x, b.y);
    }
    for (let i = 0; i < 40; i++) await page.keyboard.press('Tab');
    await page.keyboard.press('Enter');
    await page.waitForTimeout(300);
    const state = await page.evaluate(() => ({
      pwned: window.top.__pwned ?? null,
      benign: [...document.querySelectorAll('[data-plugin-id]')].map((h) => h.shadowRoot.querySelectorAll('.benign').length),
      paths: window.pluginPage.filePaths,
      dataRoot: window.pluginPage.dataRoot,
      bridgeIntact: typeof window.__PLIVOR__?.invoke === 'function',
      commands: window.pluginPage.calls.map((c) => c.command),
      openUrls: window.pluginPage.calls.filter((c) => c.command === 'open_url').map((c) => c.args.url),
    }));
    assert(state.pwned === null, `script ran: ${state.pwned}`);
    assert(dialogs === 0 && popups.length === 0, `dialogs ${dialogs}, windows ${popups.join(' ')}`);
    assert(page.url() === startUrl, `navigated to ${page.url()}`);
    assert(state.bridgeIntact, 'the bridge was clobbered');
    assert(state.benign.every((n) => n === 2), `benign content lost: ${state.benign}`);
    const folder = `${state.dataRoot}/hostile/`;
    assert(state.paths.length > 0 && state.paths.every((p) => p.startsWith(folder) && !p.includes('/../')), `asset paths ${state.paths.join(' ')}`);
    const allowed = (url) => {
      if (url.startsWith('https://media.test/') && !url.includes('.css')) return true; // the rules allow plain https media
      if (!url.startsWith(origin)) return false;
      const path = new URL(url).pathname;
      return path.startsWith('/assets/') || path === '/plugin-html.html' || path.startsWith(`/asset${encodeURI(folder)}`) || path.startsWith('/embed/');
    };
    const refused = requests.slice(mark).filter((u) => !allowed(u));
    assert(refused.length === 0, `refused requests made: ${refused.join(' ')}`);
    assert(state.openUrls.every((u) => /^https?:\/\//i.test(u.trim())), `open_url with ${state.openUrls}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('plugin content: forms validate natively and send one action per submit; details stays open for the same HTML', async ({ context, assert }) => {
    const { page, errors } = await openPluginPage(context);
    const html = '<form><input data-field="city" required><button type="submit" data-action="save">Save</button></form><details><summary>More</summary><p>inside</p></details>';
    const props = { pluginId: 'weather', tileId: 'main', target: 'flyout', html };
    await render(page, 'f', props);
    const shadow = (sel) => page.locator(`#f ${sel}`);
    await shadow('button').click();
    assert((await actions(page)).length === 0, 'an invalid form sent an action');
    await shadow('input').fill('Graz');
    await shadow('input').press('Enter');
    await shadow('button').click();
    const sent = await actions(page);
    assert(sent.length === 2 && sent.every((a) => a.action === 'save' && a.value?.city === 'Graz'), `actions ${JSON.stringify(sent)}`);
    await shadow('summary').click();
    await render(page, 'f', props);
    assert(await page.evaluate(() => window.pluginPage.shadow('f').querySelector('details').open), 'details closed by the same HTML');
    assert((await shadow('input').inputValue()) === 'Graz', 'typed text lost');
    assert(page.url().endsWith('/plugin-html.html'), `navigated: ${page.url()}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('plugin content: links open through the host, actions stop at the content, the kit sheet is adopted once', async ({ context, assert }) => {
    const { page, errors } = await openPluginPage(context);
    await render(page, 'l', { pluginId: 'news', tileId: 'main', target: 'tile', html: '<a href="https://example.test/story"><span>story</span></a><div data-action="card"><label>L <input data-field="n"></label><span class="s">s</span></div><p class="plain">plain</p>' });
    await page.locator('#l a span').click();
    await page.locator('#l a span').click({ button: 'middle' });
    await page.locator('#l label').click();
    await page.locator('#l .s').click();
    await page.locator('#l .plain').click();
    const info = await page.evaluate(() => ({
      urls: window.pluginPage.calls.filter((c) => c.command === 'open_url').map((c) => c.args.url),
      outside: window.pluginPage.outsideClicks('l'),
      sheets: window.pluginPage.shadow('l').adoptedStyleSheets.length,
      styles: window.pluginPage.shadow('l').querySelectorAll('style').length,
      font: getComputedStyle(window.pluginPage.shadow('l').querySelector('.pv-root')).fontSize,
    }));
    const sent = await actions(page);
    assert(info.urls.length === 1 && info.urls[0] === 'https://example.test/story', `open_url ${info.urls}`);
    assert(sent.length === 1 && sent[0].action === 'card' && sent[0].value?.n === '', `actions ${JSON.stringify(sent)}`);
    assert(info.outside === 1, `clicks reaching the view: ${info.outside}`);
    // A tile with a control takes the kit's library beside its core.
    assert(info.sheets === 2 && info.styles === 0, `sheets ${info.sheets}, style elements ${info.styles}`);
    assert(page.url().endsWith('/plugin-html.html'), `navigated: ${page.url()}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('plugin content: a tile of figures adopts the kit core alone and the library once it shows a component', async ({ context, assert }) => {
    const { page, errors } = await openPluginPage(context);
    const tile = (html) => ({ pluginId: 'disk', tileId: 'main', target: 'tile', html });
    const read = () =>
      page.evaluate(() => {
        const root = window.pluginPage.shadow('k');
        const value = root.querySelector('.pv-kpi-value');
        const badge = root.querySelector('.pv-badge');
        const style = badge && getComputedStyle(badge);
        const timeline = root.querySelector('.pv-timeline');
        return {
          sheets: root.adoptedStyleSheets.length,
          weight: getComputedStyle(value).fontWeight,
          timeline: timeline ? getComputedStyle(timeline).listStyleType : null,
          lineHeight: style?.lineHeight ?? null,
          fontSize: style?.fontSize ?? null,
        };
      });
    await render(page, 'k', tile('<div class="pv-kpi"><span class="pv-kpi-value">7</span></div>'));
    const plain = await read();
    await render(page, 'k', tile('<div class="pv-kpi"><span class="pv-kpi-value">7</span></div><span class="pv-badge">ok</span><ul class="pv-timeline"><li>up</li></ul>'));
    const badge = await read();
    assert(plain.sheets === 1 && Number(plain.weight) >= 600, `core alone, and styled: ${JSON.stringify(plain)}`);
    assert(badge.sheets === 2 && badge.timeline === 'none', `the library joins for a component: ${JSON.stringify(badge)}`);
    // The core is un-layered and beats the library's line height of 1.
    assert(badge.lineHeight !== badge.fontSize, `the core wins over the library: ${JSON.stringify(badge)}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });

  test('plugin content: a slider drag holds plugin renders, then one pass and one action', async ({ context, assert }) => {
    const { page, errors } = await openPluginPage(context);
    const slider = (v, note) => `<input type="range" data-action="volume" min="0" max="100" value="${v}" style="width: 300px"><p class="note">${note}</p>`;
    const props = (v, note) => ({ pluginId: 'audio', tileId: 'main', target: 'flyout', html: slider(v, note) });
    await render(page, 's', props(10, 'start'));
    const box = await page.locator('#s input').boundingBox();
    await page.evaluate(() => (window.pluginPage.shadow('s').querySelector('.pv-root').dataset.mark = 'before'));
    await page.mouse.move(box.x + 30, box.y + box.height / 2);
    await page.mouse.down();
    await page.mouse.move(box.x + 150, box.y + box.height / 2, { steps: 5 });
    for (const [v, n] of [[20, 'one'], [30, 'two'], [40, 'three']]) await render(page, 's', props(v, n));
    const during = await page.evaluate(() => window.pluginPage.shadow('s').querySelector('.pv-root').dataset.mark ?? null);
    const midActions = (await actions(page)).length;
    await page.mouse.move(box.x + 240, box.y + box.height / 2, { steps: 3 });
    await page.mouse.up();
    await page.waitForFunction(() => window.pluginPage.shadow('s').querySelector('.note').textContent === 'three');
    const sent = await actions(page);
    const value = await page.locator('#s input').inputValue();
    assert(during === 'before', 'a plugin render rebuilt the content during the drag');
    assert(midActions === 0, `actions during the drag: ${midActions}`);
    assert(sent.length === 1 && sent[0].action === 'volume' && typeof sent[0].value === 'string' && Number(sent[0].value) > 60, `actions ${JSON.stringify(sent)}`);
    assert(value === sent[0].value, `the pending value stays visible: ${value}`);
    assert(errors.length === 0, `page errors: ${errors.join('; ')}`);
  });
}
